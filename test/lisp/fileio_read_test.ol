;;; fileio_read_test.ol --- insert-file-contents: ranges, visiting, errors, coding choice  -*- lexical-binding: t -*-

(load (concat harness-fixtures "fileio-helpers.ol") nil t)

(define-test read-ranges
  (let ((f (fio-put (fio-file "ranges") "0123456789")))
    ;; (BEG END) -> inserted text; point stays before the text.
    (dolist (row (list (list nil nil "0123456789")
                       (list 2 5 "234")
                       (list 7 nil "789")
                       (list 4.0 6.0 "45")
                       (list 8 (expt 2 62) "89")
                       (list 3 3 "")
                       (list 20 nil "")))
      (fio-in-buffer
        (insert "[]")
        (goto-char 2)
        (let ((value (insert-file-contents f nil (nth 0 row) (nth 1 row))))
          (check (equal value (list f (length (nth 2 row)))))
          (check (equal (buffer-string) (concat "[" (nth 2 row) "]")))
          (check (= (point) 2)))))
    (dolist (bad (list -1 1.5 -2.0 "3" 'x (* 1.0 (expt 2 63)) (expt 2 64)))
      (check (equal (fio-error (lambda () (fio-in-buffer (insert-file-contents f nil bad))))
                    (list 'wrong-type-argument 'file-offset bad))))))

(define-test read-failures
  (let ((f (fio-put (fio-file "fail") "abc"))
        (missing (fio-file "missing")))
    (dolist (row (list (list (lambda () (insert-file-contents f t 1)) "Attempt to visit less than an entire file")
                       (list (lambda () (insert-file-contents f t nil 2)) "Attempt to visit less than an entire file")
                       (list (lambda () (insert "x") (insert-file-contents f t))
                             "Cannot do file visiting in a non-empty buffer")))
      (fio-in-buffer
        (check (equal (fio-error (car row)) (list 'error (nth 1 row))))))
    (let ((base (fio-buffer)))
      (save-current-buffer
        (set-buffer (make-indirect-buffer base (generate-new-buffer-name "fio-ind")))
        (check (equal (fio-error (lambda () (insert-file-contents f t)))
                      '(error "Cannot do file visiting in an indirect buffer")))))
    (fio-in-buffer
      (check (eq (car (fio-error (lambda () (insert-file-contents missing)))) 'file-missing))
      (check (equal (nth 1 (fio-error (lambda () (insert-file-contents missing)))) "Opening input file"))
      (check (equal (buffer-string) ""))
      (setq buffer-read-only t)
      (check (eq (car (fio-error (lambda () (insert-file-contents f)))) 'buffer-read-only)))
    ;; A directory reads as a regular file and fails at its first read;
    ;; what was read sits in the gap, so the buffer is as it was.
    (fio-in-buffer
      (insert "kept")
      (check (equal (nth 1 (fio-error (lambda () (insert-file-contents harness-fixtures)))) "Read error"))
      (check (equal (buffer-string) "kept"))
      (check (= (point) 5)))
    (check-error wrong-type-argument (insert-file-contents 'name))))

(define-test visiting
  (let ((f (fio-put (fio-file "visit") "line\n"))
        (missing (fio-file "absent")))
    (fio-in-buffer
      (check (equal (insert-file-contents f t) (list f 5)))
      (check (equal buffer-file-name f))
      (check-not (buffer-modified-p))
      (check (equal buffer-undo-list nil))
      (check (= buffer-saved-size 5)))
    ;; A missing file: the buffer is set up as visiting it, then the signal.
    (fio-in-buffer
      (check (eq (car (fio-error (lambda () (insert-file-contents missing t)))) 'file-missing))
      (check (equal buffer-file-name missing))
      (check-not (buffer-modified-p)))
    ;; Visiting with REPLACE a file that has gone keeps the buffer's text.
    (fio-in-buffer
      (insert "kept")
      (check (eq (car (fio-error (lambda () (insert-file-contents missing t nil nil t)))) 'file-missing))
      (check (equal (buffer-string) "kept")))))

(define-test size-zero-files-read-to-the-end
  ;; /proc reports a size of 0 for text it holds: all of it is read.
  (fio-in-buffer
    (let ((n (car (cdr (insert-file-contents "/proc/self/smaps")))))
      (check (> n 16384))
      (check (= n (buffer-size)))
      (check (eq (char-before (point-max)) ?\n)))))

;;; fileio_read_test.ol ends here
