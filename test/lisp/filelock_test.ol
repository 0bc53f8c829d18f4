;;; filelock_test.ol --- lock files: their text, the stale rules, the protocol  -*- lexical-binding: t -*-

(load (concat harness-fixtures "fileio-helpers.ol") nil t)

(defun fl-lock-name (file)
  (concat (file-name-directory file) ".#" (file-name-nondirectory file)))

(defun fl-own-lock-text (file)
  "The text of this process's lock of FILE, taken and then released."
  (lock-file file)
  (prog1 (file-symlink-p (fl-lock-name file))
    (unlock-file file)))

(defun fl-boot-time (file)
  "The boot time this process records in its locks, as a string."
  (let* ((text (fl-own-lock-text file))
         (colon (string-search ":" text)))
    (and colon (substring text (1+ colon)))))

(defun fl-host () (string-replace-at (system-name)))
(defun string-replace-at (s)
  (let ((i 0) (out ""))
    (while (< i (length s))
      (setq out (concat out (if (eq (aref s i) ?@) "-" (string (aref s i)))))
      (setq i (1+ i)))
    out))

(define-test own-lock-text
  (let* ((f (fio-file "own"))
         (text (fl-own-lock-text f))
         (boot (fl-boot-time f)))
    (check (equal text (concat (user-login-name) "@" (fl-host) "." (number-to-string (rerid-pid))
                               (if boot (concat ":" boot) ""))))
    (check-not (file-symlink-p (fl-lock-name f)))
    (lock-file f)
    (check (eq (file-locked-p f) t))
    (lock-file f)
    (check (eq (file-locked-p f) t))
    (unlock-file f)
    (check-not (file-locked-p f))
    (check-not (file-exists-p (fl-lock-name f)))
    ;; A host name with "@" is recorded with "-" and still read as this host.
    (let ((system-name "my@host"))
      (lock-file f)
      (check (string-search "@my-host." (file-symlink-p (fl-lock-name f))))
      (check (eq (file-locked-p f) t))
      (unlock-file f))
    ;; Without a host name the lock records "" and is still this process's.
    (let ((system-name nil))
      (lock-file f)
      (check (equal (substring (file-symlink-p (fl-lock-name f)) 0 (1+ (length (user-login-name))))
                    (concat (user-login-name) "@")))
      (check (eq (file-locked-p f) t))
      (unlock-file f)
      (check-not (file-exists-p (fl-lock-name f))))))

(define-test stale-rules
  (let* ((f (fio-file "stale"))
         (boot (string-to-number (or (fl-boot-time f) "0")))
         (host (fl-host))
         (dead "2147483000")
         (rows
          ;; (TEXT FILE-LOCKED-P LOCK-KEPT)
          (list (list (format "u@%s.%s:%d" host dead boot) nil nil)
                (list (format "u@%s.1:%d" host boot) "u" t)
                (list (format "u@%s.1:%d" host (1+ boot)) "u" t)
                (list (format "u@%s.1:%d" host (1- boot)) "u" t)
                (list (format "u@%s.1:%d" host (+ boot 2)) nil nil)
                (list (format "u@%s.1:%d" host (- boot 2)) nil nil)
                (list (format "u@%s.1" host) "u" t)
                (list (format "u@%s.1\xef\x80\xa2%d" host boot) "u" t)
                (list (format "u@%s.1\xef\x80\xa2%d" host (+ boot 5)) nil nil)
                (list (format "u@%s.-5:%d" host boot) nil nil)
                (list (format "u@%s.99999999999999999999" host) nil nil)
                (list (format "a@b@%s.1" host) "a@b" t)
                (list (format "u@elsewhere.%s:1" dead) "u" t)
                (list (format "u@%s.%d:%d" host (rerid-pid) boot) t t))))
    (when (> boot 0)
      (dolist (row rows)
        (fio-put (fl-lock-name f) (car row))
        (let ((owner (file-locked-p f)))
          (check (equal (list (car row) owner) (list (car row) (nth 1 row))))
          (check (eq (file-exists-p (fl-lock-name f)) (nth 2 row))))))
    (delete-lock-fixture f)))

(defun delete-lock-fixture (f)
  "Leave no lock of F behind: a lock naming this process is removed by unlocking."
  (fio-put (fl-lock-name f) (format "u@%s.%d" (fl-host) (rerid-pid)))
  (unlock-file f))

(define-test malformed-locks
  (let ((f (fio-file "malformed")) (host (fl-host)))
    (dolist (text (list "no-at-sign" "u@hostnodot" (format "u@%s.1:5x" host) (format "u@%s.x" host)
                        (format "u@%s.1;5" host) (format "u@%s.1:" host) (format "u@%s." host)
                        (format "u@%s.1:-" host)))
      (fio-put (fl-lock-name f) text)
      (let ((err (fio-error (lambda () (file-locked-p f)))))
        (check (equal (list text (car err) (nth 1 err)) (list text 'file-error "Testing file lock")))
        (check (equal (nth 2 err) "Invalid argument")))
      ;; Locking goes on without a lock and without asking.
      (lock-file f)
      (check (equal (fio-bytes (fl-lock-name f)) text)))
    (fio-put (fl-lock-name f) (make-string 8193 ?x))
    (check (equal (nth 2 (fio-error (lambda () (file-locked-p f)))) "File name too long"))
    (delete-lock-fixture f)))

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

;;; filelock_test.ol ends here
