;;; process_spawn_more_test.ol --- start-up errors, pipe processes and many children  -*- lexical-binding: t -*-

(load (concat harness-fixtures "spawn-helpers.ol") nil t)

(define-test make-process-errors-in-order
  (let ((before (length (process-list)))
        (cases '(((:buffer "x") error "Missing :name keyword parameter")
                 ((:name 5) error ":name value not a string")
                 ((:name "e" :command (5)) wrong-type-argument (stringp 5))
                 ((:name "e" :command ("true") :stop t) wrong-type-argument (null t))
                 ((:name "e" :command ("true") :connection-type tube) file-error "Unknown connection type")
                 ((:name "e" :command ("/")) error "Specified program for new process is a directory")
                 ((:name "e" :command ("no-such-program-anywhere")) file-missing "Searching for program")
                 ((:name "e" :command ("true" 7)) wrong-type-argument (stringp 7))
                 ((:name "e" :command (5) :stop t) wrong-type-argument (stringp 5))
                 ((:name "e" :stderr "b") wrong-type-argument (stringp nil)))))
    (while cases
      (let* ((c (car cases))
             (err (condition-case e (progn (apply #'make-process (car c)) nil) (error e))))
        (check (equal (list (car c) (car err)) (list (car c) (nth 1 c))))
        (check (equal (list (car c) (if (stringp (nth 2 c)) (nth 1 err) (cdr err)))
                      (list (car c) (nth 2 c)))))
      (setq cases (cdr cases)))
    ;; No failed start leaves a process behind.
    (check (equal (length (process-list)) before)))
  (let ((real (make-process :name "real" :command '("true") :connection-type 'pipe :sentinel #'spawn--ignore)))
    (check (equal (condition-case e (make-process :name "e" :command '("true") :stderr real) (error e))
                  '(error "Process is not a pipe process")))
    (spawn--wait real))
  (check-not (make-process))
  (check-not (make-pipe-process)))

(define-test make-pipe-process-records
  (let ((proc (make-pipe-process :name "pp" :plist '(a 1) :noquery t)))
    (check (eq (process-type proc) 'pipe))
    (check (equal (buffer-name (process-buffer proc)) "pp"))
    (check (equal (process-plist proc) '(a 1)))
    (check-not (process-query-on-exit-flag proc))
    (delete-process proc))
  (let ((proc (make-pipe-process :name "pp" :stop t)))
    (check (eq (process-command proc) t))
    (delete-process proc))
  (check-error error (make-pipe-process :buffer "x")))

(define-test num-processors-queries
  (check (<= 1 (num-processors 'current)))
  (check (<= (num-processors 'current) (num-processors 'all)))
  (check (integerp (num-processors))))

(defvar spawn--operations nil)
(defun spawn--handler (operation &rest args)
  (setq spawn--operations (cons operation spawn--operations))
  (if (eq operation 'make-process)
      (cons 'handled args)
    (let ((inhibit-file-name-handlers
           (cons 'spawn--handler (and (eq inhibit-file-name-operation operation) inhibit-file-name-handlers)))
          (inhibit-file-name-operation operation))
      (apply operation args))))

(define-test make-process-file-handler
  (let ((file-name-handler-alist '(("\\`/tmp/" . spawn--handler)))
        (default-directory "/tmp/"))
    ;; Asked to, the directory's handler takes the whole call.
    (check (equal (make-process :name "fh" :command '("true") :file-handler t)
                  '(handled :name "fh" :command ("true") :file-handler t)))
    ;; Otherwise the process is ours and the handler never sees the call.
    (setq spawn--operations nil)
    (let ((proc (make-process :name "fh" :command '("true") :connection-type 'pipe :sentinel #'spawn--ignore)))
      (check (processp proc))
      (spawn--wait proc))
    (check-not (memq 'make-process spawn--operations))))

;; The collection-stress pass starts fewer: each start collects there.
(define-test many-processes-leave-nothing-behind
  (let ((fds (length (directory-files "/proc/self/fd")))
        (count (string-to-number (or (getenv-internal "RERID_TEST_PROCESS_COUNT") "1000")))
        (ended 0) (started 0) (batch nil))
    (while (< started count)
      (setq batch nil)
      (let ((i 0))
        (while (< i 50)
          (setq batch (cons (make-process :name "many" :command '("true") :connection-type 'pipe
                                          :sentinel (lambda (_p _m) (setq ended (1+ ended))))
                            batch))
          (setq i (1+ i) started (1+ started))))
      (while batch
        (spawn--wait (car batch))
        (setq batch (cdr batch))))
    (check (equal ended count))
    (check (equal (length (directory-files "/proc/self/fd")) fds))
    ;; No child of ours is left, zombie or not: ps (its state flags vary, N under nice) is the only one.
    (let* ((buffer (spawn--buffer "ps"))
           (ps (make-process :name "ps" :buffer buffer :connection-type 'pipe :sentinel #'spawn--ignore
                             :command (list "ps" "-o" "pid=,stat=" "--ppid" (number-to-string (rerid-pid))))))
      (spawn--wait ps)
      (check (string-match (format "\\` *%d R[^ \n]* *\n\\'" (process-id ps)) (spawn--text buffer))))))

;;; process_spawn_more_test.ol ends here
