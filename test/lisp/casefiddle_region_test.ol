;;; casefiddle_region_test.ol --- case conversion of buffer regions and words  -*- lexical-binding: t -*-

(load (concat harness-fixtures "syntax-helpers.ol") nil t)

(define-test regions
  ;; Each row: function, text, start, end, result, with point at the end.
  (dolist (row '((upcase-region "abc def" 1 4 "ABC def")
                 (upcase-region "abc def" 4 1 "ABC def")
                 (downcase-region "ABC DEF" 3 8 "ABc def")
                 (capitalize-region "hello world" 1 12 "Hello World")
                 (capitalize-region "hello world" 3 12 "heLlo World")
                 (upcase-initials-region "hELLO wORLD" 1 12 "HELLO WORLD")
                 (upcase-region "abc" 2 2 "abc")))
    (casefiddle-test-in-buffer (nth 1 row)
      (lambda ()
        (check-not (funcall (car row) (nth 2 row) (nth 3 row)))
        (check (equal (buffer-string) (nth 4 row))))))
  (casefiddle-test-in-buffer "abc"
    (lambda ()
      (check-error args-out-of-range (upcase-region 1 10))
      (check-error wrong-type-argument (upcase-region 'a 2))
      (check (equal (buffer-string) "abc")))))

(define-test region-lengthens
  ;; Special casing lengthens the text: point after it follows, before it stays.
  (casefiddle-test-in-buffer "a\u00dfb cd"
    (lambda ()
      (setq buffer-undo-list nil)
      (check-not (upcase-region 1 4))
      (check (equal (buffer-string) "ASSB cd"))
      (check (eq (point) 8))
      (let ((deletions 0) (insertions 0))
        (dolist (entry buffer-undo-list)
          (cond ((and (consp entry) (stringp (car entry))) (setq deletions (1+ deletions)))
                ((and (consp entry) (integerp (car entry)) (integerp (cdr entry)))
                 (setq insertions (1+ insertions))
                 (check (equal entry '(1 . 5))))))
        (check (eq deletions 1))
        (check (eq insertions 1)))
      (check (assoc "a\u00dfb" buffer-undo-list))))
  (casefiddle-test-in-buffer "x a\u00dfb"
    (lambda ()
      (goto-char 2)
      (upcase-region 1 6)
      (check (equal (buffer-string) "X ASSB"))
      (check (eq (point) 2))))
  ;; Text properties of the changed characters' neighbours stay.
  (casefiddle-test-in-buffer "ab"
    (lambda ()
      (put-text-property 1 2 'face 'bold)
      (upcase-region 1 3)
      (check (eq (get-text-property 1 'face) 'bold))
      (check-not (get-text-property 2 'face)))))

(define-test prefix-characters
  ;; A word-syntax apostrophe with the prefix flag does not start the word in buffer text.
  (dolist (row '(("w p" "'Hello") ("w" "'hello") ("." "'Hello")))
    (let ((table (copy-syntax-table)))
      (modify-syntax-entry ?' (car row) table)
      (casefiddle-test-in-buffer "'hello"
        (lambda ()
          (set-syntax-table table)
          (capitalize-region 1 7)
          (check (equal (buffer-string) (car (cdr row)))))))))

(define-test noncontiguous-regions
  (let ((region-extract-function (lambda (how) (if (eq how 'bounds) '((1 . 3) (5 . 7))))))
    (casefiddle-test-in-buffer "abcdefgh"
      (lambda ()
        (check-not (upcase-region 1 9 t))
        (check (equal (buffer-string) "ABcdEFgh"))
        (downcase-region 1 9 nil)
        (check (equal (buffer-string) "abcdefgh")))))
  (dolist (row '(((1 . 3) . 5) (1 3) ((1 . 3) x)))
    (let ((region-extract-function (lambda (_how) row)))
      (casefiddle-test-in-buffer "abcdefgh"
        (lambda () (check-error wrong-type-argument (upcase-region 1 2 t))))))
  (let* ((circular (list '(1 . 2)))
         (region-extract-function (lambda (_how) circular)))
    (setcdr circular circular)
    (casefiddle-test-in-buffer "abc"
      (lambda () (check-error circular-list (upcase-region 1 2 t))))))

(define-test words
  ;; Each row: function, count, text, start, result text and point.
  (dolist (row '((upcase-word 1 "foo bar" 1 "FOO bar" 4)
                 (upcase-word 2 "foo bar" 1 "FOO BAR" 8)
                 (upcase-word 5 "foo bar" 1 "FOO BAR" 8)
                 (upcase-word -1 "foo bar" 8 "foo BAR" 8)
                 (downcase-word -2 "FOO BAR" 8 "foo bar" 8)
                 (downcase-word -5 "FOO BAR" 6 "foo bAR" 6)
                 (capitalize-word 2 "hello wORLD x" 1 "Hello World x" 12)
                 (capitalize-word -1 "hello wORLD" 12 "hello World" 12)
                 (capitalize-word -1 "hello wORLD" 9 "hello WoRLD" 9)
                 (upcase-word -1 "a\u00df" 3 "ASS" 4)))
    (casefiddle-test-in-buffer (nth 2 row)
      (lambda ()
        (goto-char (nth 3 row))
        (check-not (funcall (car row) (nth 1 row)))
        (check (equal (list (buffer-string) (point)) (nthcdr 4 row))))))
  (check-error wrong-type-argument (upcase-word 'a))
  (check-error wrong-type-argument (capitalize-word nil)))

(define-test callers-by-name
  ;; Primitives that call the casing functions through their symbols.
  (check (eq (compare-strings "abc" nil nil "ABC" nil nil t) t))
  (check-not (eq (compare-strings "abc" nil nil "ABD" nil nil t) t)))

;;; casefiddle_region_test.ol ends here
