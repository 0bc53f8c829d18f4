;;; fileio_times_test.ol --- visited-file times, auto-saving, temporary files  -*- lexical-binding: t -*-

(load (concat harness-fixtures "fileio-helpers.ol") nil t)

(define-test modtimes-to-the-nanosecond
  (let ((f (fio-put (fio-file "mtime") "text")))
    (set-file-times f '(1234567890123456789 . 1000000000))
    (fio-in-buffer
      (insert-file-contents f t)
      (check (time-equal-p (visited-file-modtime) '(1234567890123456789 . 1000000000)))
      (check (verify-visited-file-modtime))
      (check (verify-visited-file-modtime (current-buffer)))
      ;; One nanosecond off is a change on disk.
      (set-file-times f '(1234567890123456790 . 1000000000))
      (check-not (verify-visited-file-modtime))
      (set-visited-file-modtime)
      (check (verify-visited-file-modtime))
      (check (time-equal-p (visited-file-modtime) '(1234567890123456790 . 1000000000)))
      ;; A change of size with the same time is a change too.
      (fio-put f "longer text")
      (set-file-times f '(1234567890123456790 . 1000000000))
      (check-not (verify-visited-file-modtime))
      (check-error wrong-type-argument (verify-visited-file-modtime 'buffer)))))

(define-test modtime-forms
  (let ((missing (fio-file "no-such")))
    (fio-in-buffer
      (check (eq (car (fio-error (lambda () (insert-file-contents missing t)))) 'file-missing))
      (check (equal (visited-file-modtime) -1))
      (check (verify-visited-file-modtime))
      ;; (FLAG VISITED-FILE-MODTIME VERIFY)
      (dolist (row '((0 0 t) (-1 -1 t) ((100 . 1) 100 nil)))
        (set-visited-file-modtime (nth 0 row))
        (check (time-equal-p (visited-file-modtime) (nth 1 row)))
        (check (eq (verify-visited-file-modtime) (nth 2 row))))
      (check-error args-out-of-range (set-visited-file-modtime 1))
      (check-error args-out-of-range (set-visited-file-modtime -2))
      ;; Re-reading the status of a file that is gone records nothing.
      (set-visited-file-modtime 0)
      (set-visited-file-modtime)
      (check (equal (visited-file-modtime) 0)))
    (fio-in-buffer
      (check (equal (visited-file-modtime) 0))
      (check (verify-visited-file-modtime)))
    (let ((base (fio-buffer)))
      (save-current-buffer
        (set-buffer base)
        (setq buffer-file-name (fio-file "base"))
        (set-buffer (make-indirect-buffer base (generate-new-buffer-name "fio-t-ind")))
        (check (equal (fio-error (lambda () (set-visited-file-modtime)))
                      '(error "An indirect buffer does not have a visited file")))))))

(define-test temporary-files
  (let* ((prefix (fio-file "tmp-"))
         (file (make-temp-file-internal prefix nil ".txt" "contents"))
         (empty (make-temp-file-internal prefix nil "" nil))
         (dir (make-temp-file-internal prefix t "" nil))
         (name (make-temp-file-internal prefix 0 ".n" nil))
         (other (make-temp-name prefix)))
    (dolist (n (list file empty dir name other))
      (check (equal (substring n 0 (length prefix)) prefix)))
    (check (= (length file) (+ (length prefix) 10)))
    (check (equal (substring file -4) ".txt"))
    (check (equal (fio-bytes file) "contents"))
    (check (equal (fio-bytes empty) ""))
    (check (file-directory-p dir))
    (check-not (file-exists-p name))
    (check-not (file-exists-p other))
    (check (= (length other) (+ (length prefix) 6)))
    (check-not (equal (make-temp-name prefix) (make-temp-name prefix)))
    (check (equal (file-modes file) #o600))
    (check (equal (file-modes dir) #o700))
    ;; Errors: by kind, the message names what was being made.
    (let ((nowhere (concat (fio-file "missing-dir") "/x")))
      (dolist (row '((nil "Creating file with prefix") (t "Creating directory with prefix")))
        (let ((err (fio-error (lambda () (make-temp-file-internal nowhere (car row) "" nil)))))
          (check (eq (car err) 'file-missing))
          (check (equal (nth 1 err) (nth 1 row)))
          (check (equal (nth (1- (length err)) err) nowhere)))))
    (check-error wrong-type-argument (make-temp-file-internal 'x nil "" nil))
    (check-error wrong-type-argument (make-temp-file-internal prefix nil 1 nil))))

(define-test small-primitives
  (check (eq (set-binary-mode 'stdout t) t))
  (check (eq (set-binary-mode 'stdin nil) t))
  (check (equal (fio-error (lambda () (set-binary-mode 'elsewhere t))) '(error "unsupported stream" elsewhere)))
  (check-error wrong-type-argument (set-binary-mode "stdout" t))
  (check-not (next-read-file-uses-dialog-p))
  (check-not file-name-history)
  (check (eq write-region-inhibit-fsync t))
  (fio-in-buffer
    (check-not (recent-auto-save-p))
    (check-not (clear-buffer-auto-save-failure))))

;;; fileio_times_test.ol ends here
