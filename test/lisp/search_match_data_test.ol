;;; search_match_data_test.ol --- reading and setting the match data  -*- lexical-binding: t -*-

(load (concat harness-fixtures "syntax-helpers.ol") nil t)

(defun search-md-markers-p (list)
  "Non-nil when every non-nil element of LIST is a marker into the current buffer."
  (let ((ok t))
    (dolist (x list) (if (and x (not (and (markerp x) (eq (marker-buffer x) (current-buffer))))) (setq ok nil)))
    ok))

(define-test match-data-forms
  (syntax-test-in-buffer "xx abc yy"
    (lambda ()
      (re-search-forward "a\\(q\\)?\\(b\\)\\(c\\)?\\(z\\)?")
      ;; Markers after a buffer search; no elements for trailing unmatched groups.
      (let ((md (match-data)))
        (check (search-md-markers-p md))
        (check (equal (mapcar (lambda (m) (and m (marker-position m))) md) '(4 7 nil nil 5 6 6 7))))
      (check (equal (match-data t) (list 4 7 nil nil 5 6 6 7 (current-buffer))))
      (check (equal (list (match-beginning 1) (match-end 1) (match-beginning 2) (match-end 4) (match-beginning 40))
                    '(nil nil 5 nil nil)))
      ;; REUSE: surplus cars become nil; a short list is extended.
      (let* ((long (list 'a 'b 'c 'd 'e 'f 'g 'h 'i 'j 'k 'l))
             (back (match-data t long)))
        (check (eq back long))
        (check (equal long (list 4 7 nil nil 5 6 6 7 (current-buffer) nil nil nil))))
      (let* ((short (list 'a 'b))
             (back (match-data t short)))
        (check (eq back short))
        (check (equal short (list 4 7 nil nil 5 6 6 7 (current-buffer)))))
      (check (equal (match-data t 'not-a-list) (list 4 7 nil nil 5 6 6 7 (current-buffer))))
      ;; RESEAT detaches the markers of REUSE first.
      (let* ((m (copy-marker 3))
             (reuse (list m 'x)))
        (match-data t reuse t)
        (check-not (marker-buffer m))
        (check (equal (car reuse) 4)))))
  (string-match "b\\(c\\)" "abcd")
  (check (equal (match-data) '(1 3 2 3)))
  (check (equal (match-data t) '(1 3 2 3)))
  (set-match-data nil)
  (check-not (match-data))
  (dolist (row '((match-beginning -1 args-out-of-range) (match-end 1.5 wrong-type-argument)))
    (check (equal (list row (condition-case err (funcall (car row) (nth 1 row)) (error (car err))))
                  (list row (nth 2 row))))))

(define-test set-match-data-forms
  (syntax-test-in-buffer "0123456789"
    (lambda ()
      ;; Each row: the list set, then (match-data t) after it.
      (dolist (row (list '((1 3 5 7) (1 3 5 7))
                         '((1 3 5) (1 3))
                         '((1 3 nil nil 5 7) (1 3 nil nil 5 7))
                         '((2 4 nil) (2 4))
                         (list (list 2 4 (current-buffer) 6 8) (list 2 4 (current-buffer)))
                         '(() ())))
        (set-match-data (car row))
        (check (equal (list (car row) (match-data t)) (list (car row) (nth 1 row)))))
      ;; Integers say the match was in a string: no markers, no buffer.
      (set-match-data '(2 4))
      (check (equal (match-data) '(2 4)))
      ;; A buffer element makes them buffer positions, read back as markers.
      (set-match-data (list 2 4 (current-buffer)))
      (check (search-md-markers-p (match-data)))
      (check (equal (mapcar #'marker-position (match-data)) '(2 4)))
      ;; A marker names its buffer; one pointing nowhere counts as 0.
      (set-match-data (list (copy-marker 3) (copy-marker 6)))
      (check (equal (match-data t) (list 3 6 (current-buffer))))
      (set-match-data (list 1 2 (make-marker) (make-marker)))
      (check (equal (match-data t) '(1 2 0 0)))
      ;; RESEAT detaches the list's markers once read.
      (let* ((a (copy-marker 2)) (b (copy-marker 5)) (l (list a b)))
        (set-match-data l t)
        (check (equal (list (marker-buffer a) (marker-buffer b) l) '(nil nil (nil nil))))
        (check (equal (match-data t) (list 2 5 (current-buffer)))))
      ;; A longer list grows the data; a shorter one leaves no stale groups.
      (set-match-data '(1 2 3 4 5 6 7 8 9 10))
      (set-match-data '(1 2))
      (check (equal (match-data t) '(1 2)))
      (check-not (match-beginning 3))
      (check-error wrong-type-argument (set-match-data 5))
      (check-error wrong-type-argument (set-match-data '(a b)))))
  (set-match-data nil)
  (check-not (match-beginning 0)))

(define-test match-data-per-thread
  ;; A new thread starts with no match data and keeps its own.
  (string-match "b\\(c\\)" "abcd")
  (let ((th (make-thread
             (lambda ()
               (let ((before (condition-case err (match-beginning 0) (error err))))
                 (string-match "x" "yyx")
                 (thread-yield)
                 (list before (match-data)))))))
    (string-match "d" "abcd")
    (check (equal (thread-join th) '((error "No match data, because no search succeeded") (2 3))))
    (check (equal (match-data) '(3 4)))))

(define-test match-data-follows-edits
  (syntax-test-in-buffer "one two three"
    (lambda ()
      (re-search-forward "t\\(w\\)o")
      (let ((saved (match-data)))
        (goto-char 1)
        (insert "AA")
        ;; Markers move with the text; the integer data do not.
        (check (equal (mapcar #'marker-position saved) '(7 10 8 9)))
        (check (equal (match-data t) (list 5 8 6 7 (current-buffer))))
        (set-match-data saved)
        (check (equal (match-data t) (list 7 10 8 9 (current-buffer)))))
      ;; match-data--translate shifts every position, not below 0.
      (match-data--translate -3)
      (check (equal (match-data t) (list 4 7 5 6 (current-buffer))))
      (match-data--translate -6)
      (check (equal (match-data t) (list 0 1 0 0 (current-buffer))))
      (set-match-data nil)
      (match-data--translate 4)
      (check-not (match-data)))))

(define-test regexp-quote-forms
  (dolist (row '(("plain" "plain") ("a.b" "a\\.b") ("[*.\\?+^$]" "\\[\\*\\.\\\\\\?\\+\\^\\$]")
                 ("]{}()|" "]{}()|") ("\u00e9.\u00e8" "\u00e9\\.\u00e8")))
    (check (equal (list (car row) (regexp-quote (car row))) row))
    (check (equal (string-match (regexp-quote (car row)) (concat "xx" (car row))) 2)))
  (check (equal (regexp-quote "") ""))
  (let ((s "no specials here"))
    (check (eq (regexp-quote s) s)))
  (check (multibyte-string-p (regexp-quote "\u00e9.")))
  (check-not (multibyte-string-p (regexp-quote "a.")))
  (check-error wrong-type-argument (regexp-quote 'a)))

;;; search_match_data_test.ol ends here
