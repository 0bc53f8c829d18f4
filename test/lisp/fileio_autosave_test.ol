;;; fileio_autosave_test.ol --- do-auto-save: the list file, the shrink rule, errors and handlers  -*- lexical-binding: t -*-

(load (concat harness-fixtures "fileio-helpers.ol") nil t)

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

;;; fileio_autosave_test.ol ends here
