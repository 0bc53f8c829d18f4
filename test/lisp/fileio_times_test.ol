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

(defun fio-auto-save-buffer (name text &optional visited)
  "A buffer NAME holding TEXT, changed since saved, auto-saved to a fixture file."
  (let ((b (get-buffer-create name)))
    (fio-with b
      (erase-buffer)
      (setq buffer-file-name visited)
      (setq buffer-auto-save-file-name (fio-file (concat "#" name "#")))
      (insert text))
    b))

(define-test auto-save-list-file-and-saving
  (let* ((list-file (fio-file "save-list"))
         (auto-save-list-file-name list-file)
         (visited (fio-file "visited-a"))
         (a (fio-auto-save-buffer "fio-as-a" "a\u00e9\n" visited))
         (b (fio-auto-save-buffer "fio-as-b" "bbb"))
         (namer (symbol-function 'make-lock-file-name))
         (lock-names nil))
    ;; Auto-saving takes no lock.
    (fset 'make-lock-file-name (lambda (file) (setq lock-names (cons file lock-names)) (funcall namer file)))
    (unwind-protect (do-auto-save t)
      (fset 'make-lock-file-name namer))
    (check-not lock-names)
    ;; Two lines per buffer with an auto-save file name, in buffer order.
    (let ((text (fio-bytes list-file)) (want ""))
      (dolist (buf (buffer-list))
        (when (stringp (buffer-local-value 'buffer-auto-save-file-name buf))
          (setq want (concat want (or (buffer-local-value 'buffer-file-name buf) "") "\n"
                             (buffer-local-value 'buffer-auto-save-file-name buf) "\n"))))
      (check (equal text want))
      (check (string-search (concat visited "\n" (fio-file "#fio-as-a#") "\n") text)))
    ;; Auto-save files are UTF-8 with Unix line ends, whatever the buffer's coding.
    (check (equal (fio-bytes (fio-file "#fio-as-a#")) "a\xc3\xa9\n"))
    (check (equal (fio-bytes (fio-file "#fio-as-b#")) "bbb"))
    (dolist (buf (list a b))
      (fio-with buf
        (check (recent-auto-save-p))
        (check (buffer-modified-p))))
    ;; Nothing changed: nothing is saved, and the list file is written again.
    (fio-put list-file "stale")
    (fio-put (fio-file "#fio-as-b#") "old")
    (do-auto-save t)
    (check (equal (fio-bytes (fio-file "#fio-as-b#")) "old"))
    (check-not (equal (fio-bytes list-file) "stale"))
    ;; CURRENT-ONLY saves only the current buffer.
    (fio-with a (insert "x"))
    (fio-with b (insert "y"))
    (fio-with b (do-auto-save t t))
    (check (equal (fio-bytes (fio-file "#fio-as-b#")) "bbby"))
    (check (equal (fio-bytes (fio-file "#fio-as-a#")) "a\xc3\xa9\n"))
    ;; A buffer marked auto-saved is not saved again until it changes.
    (fio-with a (set-buffer-auto-saved))
    (do-auto-save t)
    (check (equal (fio-bytes (fio-file "#fio-as-a#")) "a\xc3\xa9\n"))
    (kill-buffer a)
    (kill-buffer b)))

(define-test auto-save-shrink-rule
  (let* ((auto-save-list-file-name nil)
         (b (fio-auto-save-buffer "fio-shrink" (make-string 10000 ?s) (fio-file "shrunk"))))
    (fio-with b
      (setq buffer-saved-size 20000)
      ;; With NO-MESSAGE nothing is said and the buffer is saved.
      (do-auto-save t)
      (check (= buffer-saved-size 10000))
      (insert "more")
      (setq buffer-saved-size 20000)
      (do-auto-save)
      (check (= buffer-saved-size -1))
      (check (equal (fio-bytes (fio-file "#fio-shrink#")) (make-string 10000 ?s)))
      ;; Disabled until a real save sets the size again.
      (insert "again")
      (do-auto-save)
      (check (= buffer-saved-size -1))
      (check (equal (fio-bytes (fio-file "#fio-shrink#")) (make-string 10000 ?s))))
    (kill-buffer b)))

(define-test auto-save-errors-and-handlers
  (let* ((auto-save-list-file-name nil)
         (warnings nil)
         (order nil)
         (bad (fio-auto-save-buffer "fio-bad" "x"))
         (good (fio-auto-save-buffer "fio-good" "y"))
         (remote (fio-auto-save-buffer "fio-remote" "z")))
    (fio-with bad
      (setq buffer-auto-save-file-name (concat (fio-file "no-dir") "/#bad#")))
    (fio-with remote
      (setq buffer-auto-save-file-name "/r:remote-auto-save"))
    (fset 'display-warning (lambda (type msg level) (setq warnings (cons (list type msg level) warnings))))
    (fset 'string-match (lambda (_re s &rest _) (and (> (length s) 2) (equal (substring s 0 3) "/r:") 0)))
    (unwind-protect
        (let ((file-name-handler-alist
               (list (cons "\\`/r:" (lambda (op &rest args)
                                      (if (eq op 'write-region)
                                          (setq order (cons (buffer-name) order))
                                        (let ((file-name-handler-alist nil)) (apply op args))))))))
          (fio-with good
            (set (make-local-variable 'write-region-annotate-functions)
                 (list (lambda (_s _e) (setq order (cons (buffer-name) order)) nil))))
          (do-auto-save t))
      (fmakunbound 'display-warning)
      (fmakunbound 'string-match))
    ;; The handler's buffer waits for the second pass.
    (check (equal order '("fio-remote" "fio-good")))
    (check (equal (length warnings) 1))
    (check (eq (car (car warnings)) 'auto-save))
    (check (equal (substring (nth 1 (car warnings)) 0 18) "Auto-saving fio-ba"))
    (check (eq (nth 2 (car warnings)) :error))
    (check (equal (fio-bytes (fio-file "#fio-good#")) "y"))
    ;; The failed buffer still counts as auto-saved.
    (fio-with bad (check (recent-auto-save-p)))
    (dolist (b (list bad good remote)) (kill-buffer b))))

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
