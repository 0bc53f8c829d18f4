;;; editfns_substring_test.ol --- text taken out of buffers, with and without properties  -*- lexical-binding: t -*-

(defvar editfns-test-log nil)

(defun editfns-test-buffer (text)
  (set-buffer (get-buffer-create "editfns-insert"))
  (delete-region (point-min) (point-max))
  (set-text-properties (point-min) (point-max) nil)
  (insert text)
  (setq editfns-test-log nil))

(define-test substrings-carry-properties-exactly-when-there-are-some
  (editfns-test-buffer "0123456789")
  (check-not (object-intervals (buffer-substring 2 6)))
  (check-not (object-intervals (buffer-string)))
  (put-text-property 4 5 'face 'bold)
  (check (equal (object-intervals (buffer-substring 2 6)) '((0 2 nil) (2 3 (face bold)) (3 4 nil))))
  (check-not (object-intervals (buffer-substring 5 8)))
  (check-not (object-intervals (buffer-substring-no-properties 2 6)))
  (check (equal (object-intervals (buffer-string)) '((0 3 nil) (3 4 (face bold)) (4 10 nil))))
  (check (equal (buffer-substring 8 3) "23456"))
  (check-error args-out-of-range (buffer-substring 0 3))
  (check-error args-out-of-range (buffer-substring-no-properties 3 12))
  (check-error wrong-type-argument (buffer-substring 'a 3))
  ;; delete-and-extract-region
  (check (equal (delete-and-extract-region 3 3) ""))
  (check (equal (buffer-string) "0123456789"))
  (let ((s (delete-and-extract-region 6 3)))
    (check (equal s "234"))
    (check (equal (object-intervals s) '((0 1 nil) (1 2 (face bold)) (2 3 nil)))))
  (check (equal (buffer-string) "0156789"))
  (check-error args-out-of-range (delete-region 1 20)))

(define-test access-fontification
  (editfns-test-buffer "0123456789")
  (put-text-property 1 11 'fontified t)
  ;; Each row: the range left unfontified, and the calls seen for buffer-substring 2 8.
  (dolist (row '((nil nil)
                 ((5 6) ((2 8)))
                 ((1 3) ((2 8)))
                 ((9 11) nil)))
    (put-text-property 1 11 'fontified t)
    (if (car row) (put-text-property (car (car row)) (nth 1 (car row)) 'fontified nil))
    (setq editfns-test-log nil)
    (let ((buffer-access-fontify-functions (list (lambda (b e) (push (list b e) editfns-test-log))))
          (buffer-access-fontified-property 'fontified))
      (buffer-substring 2 8)
      (buffer-substring-no-properties 2 8))
    (check (equal (list row editfns-test-log) (list row (nth 1 row)))))
  ;; Without a fontified property the functions always run, once per substring.
  (setq editfns-test-log nil)
  (let ((buffer-access-fontify-functions (list (lambda (b e) (push (list b e) editfns-test-log)))))
    (buffer-string))
  (check (equal editfns-test-log '((1 11))))
  ;; A function that shrinks the buffer: the string keeps the text copied
  ;; before, with the properties of what is left of the range.
  (editfns-test-buffer "0123456789")
  (put-text-property 1 11 'face 'bold)
  (let* ((buffer-access-fontify-functions (list (lambda (_b _e) (delete-region 5 (point-max)))))
         (s (buffer-substring 2 9)))
    (check (equal s "1234567"))
    (check (equal (object-intervals s) '((0 3 (face bold)) (3 7 nil)))))
  (check (equal (buffer-string) "0123"))
  (kill-buffer "editfns-insert"))
