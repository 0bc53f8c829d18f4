;;; editfns_compare_test.ol --- comparing buffer stretches and replacing contents by a diff  -*- lexical-binding: t -*-

(defvar compare-test-changes nil)
(defvar compare-test-unlocked nil)

(defun compare-test-buffer (name text &optional unibyte)
  (let ((b (get-buffer-create name)))
    (set-buffer b)
    (widen)
    (set-buffer-multibyte t)
    (erase-buffer)
    (if unibyte (set-buffer-multibyte nil))
    (insert text)
    b))

(defun compare-test-record (&rest args) (setq compare-test-changes (cons args compare-test-changes)))

(define-test compare-buffer-substrings
  (let ((a (compare-test-buffer "cmp-a" "abcABCabd"))
        (b (compare-test-buffer "cmp-b" "abcabcab"))
        (u (compare-test-buffer "cmp-u" "ab\351" t))
        (m (compare-test-buffer "cmp-m" "abé")))
    ;; Each row: case folding, the two sides, the result.
    (dolist (row `((nil (,a 1 4 ,b 1 4) 0)
                   (nil (,b 1 4 ,a 7 10) -3)           ; abc against abd
                   (nil (,a 7 10 ,b 1 4) 3)
                   (nil (,a 1 4 ,b 1 3) 3)             ; abc against ab
                   (nil (,a 1 3 ,b 1 4) -3)
                   (nil (,a 4 7 ,b 4 7) -1)            ; ABC < abc
                   (t (,a 4 7 ,b 4 7) 0)
                   (t (,a 1 10 ,b 1 9) 9)              ; range 2 ends first
                   (nil (,a 4 1 ,b 1 4) 0)             ; a range given backwards
                   (nil (,a nil nil ,a nil nil) 0)
                   (nil ("cmp-b" 1 3 "cmp-b" 4 6) 0)
                   (nil (,u 1 4 ,m 1 4) 3)             ; a raw byte is above é
                   (nil (,u 1 3 ,m 1 3) 0)))
      (set-buffer a)
      (let ((case-fold-search (car row)))
        (check (equal (list row (apply #'compare-buffer-substrings (nth 1 row))) (list row (nth 2 row))))))
    (set-buffer a)
    (narrow-to-region 2 5)
    (check (= (compare-buffer-substrings nil nil nil b 2 5) 0))
    (check (equal (condition-case e (compare-buffer-substrings nil 1 3 b 1 2) (error e)) '(args-out-of-range 1 3)))
    (widen)
    (check (equal (condition-case e (compare-buffer-substrings a 1 2 b 1 20) (error e)) '(args-out-of-range 1 20)))
    (check (equal (condition-case e (compare-buffer-substrings "cmp-none" 1 2 b 1 2) (error e))
                  '(error "No buffer named cmp-none")))
    (let ((k (get-buffer-create "cmp-killed")))
      (kill-buffer k)
      (check (equal (condition-case e (compare-buffer-substrings k 1 1 b 1 2) (error e))
                    '(error "Selecting deleted buffer"))))
    (check-error wrong-type-argument (compare-buffer-substrings a 'x 2 b 1 2))))

(define-test replace-buffer-contents-keeps-unchanged-text
  (let ((source (compare-test-buffer "rbc-source" "one two three four"))
        (target (compare-test-buffer "rbc-target" "one three four")))
    (put-text-property 1 4 'face 'bold)
    (put-text-property 11 15 'face 'italic)
    (let ((m (copy-marker 9)) (m-end (copy-marker 15)))
      (goto-char 7)                         ; in "three"
      (check (eq (replace-buffer-contents source) t))
      (check (equal (buffer-string) "one two three four"))
      (check (= (point) 11))
      (check (= (marker-position m) 13))     ; still before "ee"
      (check (= (marker-position m-end) 19))
      (check (eq (get-text-property 1 'face) 'bold))
      (check (eq (get-text-property 15 'face) 'italic))
      (check-not (get-text-property 5 'face)))))

(define-test replace-buffer-contents-hooks
  (let ((source (compare-test-buffer "rbc-source" "alpha beta gamma"))
        (target (compare-test-buffer "rbc-target" "alpha BETA gamma delta")))
    (let ((after-change-functions (list #'compare-test-record))
          (before-change-functions (list #'compare-test-record)))
      (setq compare-test-changes nil)
      (replace-buffer-contents source)
      ;; One announcement and one report, of the whole accessible portion.
      (check (equal compare-test-changes '((1 17 22) (1 23))))
      (compare-test-buffer "rbc-target" "alpha BETA gamma delta")
      (setq compare-test-changes nil)
      (let ((inhibit-modification-hooks t))
        (replace-buffer-contents source))
      (check (equal (buffer-string) "alpha beta gamma"))
      (check-not compare-test-changes)
      ;; An error once " delta" is gone: what was done is still reported.
      (compare-test-buffer "rbc-target" "alpha BETA gamma delta")
      (setq compare-test-changes nil)
      (let ((buffer-access-fontify-functions (list (lambda (_s _e) (signal 'error '("stop"))))))
        (check-error error (replace-buffer-contents source)))
      (check (equal (buffer-string) "alpha  gamma"))
      (check (equal compare-test-changes '((1 13 22) (1 23)))))))

(define-test replace-buffer-contents-unlocks-unchanged-files
  (let ((source (compare-test-buffer "rbc-source" "same text"))
        (saved (symbol-function 'unlock-file)))
    (compare-test-buffer "rbc-target" "same text")
    (set-buffer-modified-p nil)
    (setq buffer-file-truename "/nonexistent/rbc-file")
    (setq compare-test-unlocked nil)
    (fset 'unlock-file (lambda (file) (setq compare-test-unlocked (cons file compare-test-unlocked))))
    (unwind-protect
        (progn
          (check (eq (replace-buffer-contents source) t))
          (check (equal compare-test-unlocked '("/nonexistent/rbc-file")))
          ;; A real change keeps the lock.
          (setq compare-test-unlocked nil)
          (set-buffer source) (goto-char 1) (insert "x") (set-buffer "rbc-target")
          (replace-buffer-contents source)
          (check (equal (buffer-string) "xsame text"))
          (check-not compare-test-unlocked))
      (fset 'unlock-file saved)
      (setq buffer-file-truename nil))))

(define-test replace-buffer-contents-edge-cases
  (let ((source (compare-test-buffer "rbc-source" "")))
    ;; Each row: source text, target text, and the arguments after SOURCE.
    (dolist (row '(("" "" ()) ("abc" "" ()) ("" "abc" ()) ("abc" "xabcx" ()) ("é→x" "ab" ())
                   ("the quick brown fox" "a quick red fox jumps" (nil 0))
                   ("the quick brown fox" "a quick red fox jumps" (nil -5))
                   ("the quick brown fox" "a quick red fox jumps" (nil 100000000000000000000000))))
      (compare-test-buffer "rbc-source" (car row))
      (compare-test-buffer "rbc-target" (nth 1 row))
      (check (equal (list row (apply #'replace-buffer-contents source (nth 2 row)) (buffer-string))
                    (list row t (car row)))))
    ;; Only the accessible portions take part.
    (compare-test-buffer "rbc-source" "[inner]")
    (set-buffer source) (narrow-to-region 2 7)
    (compare-test-buffer "rbc-target" "<<old>>")
    (narrow-to-region 3 6)
    (replace-buffer-contents source)
    (widen)
    (check (equal (buffer-string) "<<inner>>"))
    (set-buffer source) (widen)
    (set-buffer "rbc-target")
    (check (equal (condition-case e (replace-buffer-contents (current-buffer)) (error e))
                  '(error "Cannot replace a buffer with itself")))
    (check (equal (condition-case e (replace-buffer-contents "rbc-none") (error e)) '(error "No buffer named rbc-none")))
    (check-error wrong-type-argument (replace-buffer-contents source nil 'x))))
