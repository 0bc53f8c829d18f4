;;; filelock_protocol_test.ol --- the locking protocol: questions, supersession, writes, unlock errors  -*- lexical-binding: t -*-

(load (concat harness-fixtures "filelock-helpers.ol") nil t)

(define-test conflicts-and-questions
  (let* ((f (fio-put (fio-file "conflict") "text"))
         (host (fl-host))
         (asked nil)
         (answer nil))
    (fset 'ask-user-about-lock (lambda (file owner) (setq asked (list file owner)) answer))
    (unwind-protect
        (progn
          (fio-put (fl-lock-name f) (format "other@%s.1" host))
          (lock-file f)
          (check (equal asked (list f (format "other@%s (pid 1)" host))))
          (check (equal (file-locked-p f) "other"))
          ;; A yes takes the lock over.
          (setq answer t asked nil)
          (lock-file f)
          (check asked)
          (check (eq (file-locked-p f) t))
          (unlock-file f)
          ;; A stale lock is replaced without asking.
          (fio-put (fl-lock-name f) (format "other@%s.2147483000" host))
          (setq asked nil)
          (lock-file f)
          (check-not asked)
          (check (eq (file-locked-p f) t))
          (unlock-file f))
      (fmakunbound 'ask-user-about-lock))))

(define-test supersession-and-create-lockfiles
  (let* ((f (fio-put (fio-file "super") "on disk"))
         (threat nil))
    (fset 'userlock--ask-user-about-supersession-threat (lambda (file) (setq threat file)))
    (unwind-protect
        (fio-in-buffer
          (insert-file-contents f t)
          (setq buffer-file-truename f)
          (set-file-times f '(1 . 1))
          ;; With create-lockfiles nil only the supersession check runs.
          (let ((create-lockfiles nil))
            (lock-file f)
            (check (equal threat f))
            (check-not (file-exists-p (fl-lock-name f))))
          ;; The first change of the buffer takes the lock; saving drops it.
          (set-visited-file-modtime)
          (setq threat nil)
          (insert "x")
          (check-not threat)
          (check (eq (file-locked-p f) t))
          (write-region nil nil f nil t)
          (check-not (file-locked-p f))
          (insert "y")
          (check (eq (file-locked-p f) t))
          (unlock-buffer)
          (check-not (file-locked-p f))
          (lock-buffer)
          (check (eq (file-locked-p f) t))
          (kill-buffer (current-buffer))
          (check-not (file-locked-p f)))
      (fmakunbound 'userlock--ask-user-about-supersession-threat))))

(define-test write-releases-its-lock
  (let ((f (fio-file "write-lock")) (seen nil))
    ;; The lock is held while writing and released even when the write fails.
    (let ((write-region-post-annotation-function
           (lambda () (setq seen (file-locked-p f)) (signal (quote error) (list "After writing")))))
      (check (equal (fio-error (lambda () (write-region "x" nil f nil 'quiet))) '(error "After writing"))))
    (check (eq seen t))
    (check-not (file-locked-p f))
    (check-not (file-exists-p (fl-lock-name f)))
    ;; LOCKNAME names the file locked instead.
    (let* ((other (fio-file "lock-instead"))
           (write-region-post-annotation-function (lambda () (setq seen (list (file-locked-p f) (file-locked-p other))))))
      (write-region "x" nil f nil 'quiet other)
      (check (equal seen '(nil t))))))

(define-test unlock-errors-go-to-the-handler
  (let ((f (fio-file "unlock-error")) (handled nil)
        (namer (symbol-function 'make-lock-file-name)))
    (fset 'userlock--handle-unlock-error (lambda (err) (setq handled err)))
    ;; A lock file that cannot be read (here a directory) is an error.
    (fset 'make-lock-file-name (lambda (_file) (directory-file-name harness-fixtures)))
    (unwind-protect
        (progn
          (check-not (unlock-file f))
          (check (equal (list (car handled) (nth 1 handled) (nth 2 handled))
                        '(file-error "Unlocking file" "Is a directory")))
          (check (equal (nth 2 (fio-error (lambda () (file-locked-p f)))) "Is a directory"))
          ;; No lock file at all: nothing to do.
          (fset 'make-lock-file-name (lambda (_file) nil))
          (setq handled nil)
          (lock-file f)
          (unlock-file f)
          (check-not (file-locked-p f))
          (check-not handled))
      (fset 'make-lock-file-name namer)
      (fmakunbound 'userlock--handle-unlock-error))))

;;; filelock_protocol_test.ol ends here
