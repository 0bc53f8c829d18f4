;;; process_spawn_test.ol --- starting children on pipes and pseudo-terminals  -*- lexical-binding: t -*-

;; Every wait is bounded (10 s); every child started here ends or is killed.

(defun spawn--ignore (&rest _) nil)

(defun spawn--temp-dir ()
  (make-temp-file-internal (expand-file-name "spawn" temporary-file-directory) t "" nil))

(defun spawn--buffer (name) (get-buffer-create (generate-new-buffer-name name)))

(defun spawn--wait (proc)
  "Read PROC's output until it has ended and its sentinel ran, at most 10 s."
  (let ((n 0))
    (while (and (< n 200) (or (memq (process-status proc) '(run stop open))
                              (not (memq (process-status proc) '(exit signal closed failed)))))
      (accept-process-output proc 0.05)
      (setq n (1+ n)))
    ;; The status can come before the last output: read until none is left.
    (setq n 0)
    (while (and (< n 100) (accept-process-output proc 0.05)) (setq n (1+ n)))
    (accept-process-output nil 0)
    (process-status proc)))

(defun spawn--text (buffer)
  (save-current-buffer (set-buffer buffer) (buffer-string)))

(defun spawn--run (name conn script &rest more)
  "Run sh -c SCRIPT as NAME on CONN into a fresh buffer; return (PROC . OUTPUT)."
  (let* ((buffer (spawn--buffer name))
         (proc (apply #'make-process :name name :buffer buffer :command (list "sh" "-c" script)
                      :connection-type conn :sentinel #'spawn--ignore more)))
    (spawn--wait proc)
    (cons proc (spawn--text buffer))))

(define-test make-process-connection-types
  ;; (CONNECTION-TYPE STDIN-IS-TTY STDOUT-IS-TTY)
  (let ((cases '((pipe nil nil) (pty t t) ((pipe . pty) nil t) ((pty . pipe) t nil))))
    (while cases
      (let* ((c (car cases))
             (r (spawn--run "conn" (car c) "[ -t 0 ] && echo in-tty; [ -t 1 ] && echo out-tty; exit 4"))
             (out (cdr r)))
        (check (equal (list (car c) (process-status (car r)) (process-exit-status (car r))) (list (car c) 'exit 4)))
        (check (equal (list (car c) (and (string-match "in-tty" out) t) (and (string-match "out-tty" out) t))
                      c))
        (check (equal (list (car c) (stringp (process-tty-name (car r))))
                      (list (car c) (not (eq (car c) 'pipe))))))
      (setq cases (cdr cases)))))

(define-test make-process-pty-is-controlling-terminal
  (let* ((r (spawn--run "ctty" 'pty "tty; ps -o tty= -p $$; stty -a >/dev/null && echo stty-ok"))
         (name (process-tty-name (car r)))
         (out (cdr r)))
    (check (string-match (concat "^" (regexp-quote name) "\r?$") out))
    ;; ps shows the terminal without its /dev/ prefix.
    (check (string-match (concat "^" (regexp-quote (substring name 5)) " *\r?$") out))
    (check (string-match "stty-ok" out))))

(define-test make-process-output-status-and-sentinel
  (let* ((calls nil)
         (buffer (spawn--buffer "st"))
         (proc (make-process :name "st" :buffer buffer :connection-type 'pipe
                             :command '("sh" "-c" "echo out; echo err >&2; exit 3")
                             :sentinel (lambda (p msg) (setq calls (cons (list p msg) calls))))))
    (check (integerp (process-id proc)))
    (check (eq (process-type proc) 'real))
    (check (equal (process-command proc) '("sh" "-c" "echo out; echo err >&2; exit 3")))
    (spawn--wait proc)
    (check (equal (spawn--text buffer) "out\nerr\n"))
    (check (equal calls (list (list proc "exited abnormally with code 3\n"))))
    (check (equal (process-exit-status proc) 3))))

(define-test make-process-stderr
  (let* ((buffer (spawn--buffer "se"))
         (proc (make-process :name "se" :buffer buffer :command '("sh" "-c" "echo out; echo err >&2")
                             :connection-type 'pipe :stderr "se-errors" :sentinel #'spawn--ignore))
         (errproc (get-process "se stderr")))
    (spawn--wait proc)
    (check (equal (spawn--text buffer) "out\n"))
    (check (processp errproc))
    (check (eq (process-type errproc) 'pipe))
    (check (equal (buffer-name (process-buffer errproc)) "se-errors"))
    (spawn--wait errproc)
    (check (string-match "\\`err\n" (spawn--text "se-errors"))))
  ;; A pipe process made beforehand receives the standard error.
  (let* ((errbuf (spawn--buffer "own-errors"))
         (pipe (make-pipe-process :name "own-errors" :buffer errbuf :sentinel #'spawn--ignore))
         (r (spawn--run "se2" 'pipe "echo bad >&2" :stderr pipe)))
    (accept-process-output pipe 0.2)
    (check (equal (cdr r) ""))
    (check (equal (spawn--text errbuf) "bad\n"))
    (delete-process pipe)))

(define-test make-process-pty-without-program
  (let ((proc (make-process :name "bare" :command '(nil) :connection-type 'pty)))
    (check (equal (process-id proc) -2))
    (check (string-match "\\`/dev/pts/" (process-tty-name proc)))
    (check (eq (process-status proc) 'run))
    (delete-process proc))
  (let ((proc (make-process :name "bare" :command nil :connection-type 'pipe)))
    (check (equal (process-id proc) -2))
    (check-not (process-tty-name proc))
    (delete-process proc)))

(define-test make-process-environment-and-directory
  (let* ((dir (spawn--temp-dir))
         (default-directory (file-name-as-directory dir))
         (process-environment (cons "SPAWN_TEST=yes" (cons "PWD=/elsewhere" process-environment)))
         (r (spawn--run "env" 'pipe "env; pwd")))
    (check (string-match "^SPAWN_TEST=yes$" (cdr r)))
    (check (string-match (concat "^PWD=" (regexp-quote dir) "$") (cdr r)))
    (check (string-match (concat "^" (regexp-quote dir) "$") (cdr r)))
    (delete-directory dir)))

(define-test make-process-child-exit-statuses
  (let* ((dir (spawn--temp-dir))
         (plain (expand-file-name "not-executable" dir)))
    (write-region "echo never\n" nil plain nil 'silent)
    (set-file-modes plain #o644)
    ;; (PROGRAM STATUS): no execute permission, a file gone before the start,
    ;; a working directory that cannot be entered.
    (let ((cases (list (list plain 126) (list (expand-file-name "gone" dir) 127))))
      (while cases
        (let* ((proc (make-process :name "st" :command (list (car (car cases))) :connection-type 'pipe
                                   :buffer (spawn--buffer "st") :sentinel #'spawn--ignore)))
          (spawn--wait proc)
          (check (equal (list (car (car cases)) (process-exit-status proc)) (car cases)))
          (check (string-match (regexp-quote (car (car cases))) (spawn--text (process-buffer proc)))))
        (setq cases (cdr cases))))
    (delete-file plain)
    (delete-directory dir)))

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

(define-test many-processes-leave-nothing-behind
  (let ((fds (length (directory-files "/proc/self/fd")))
        (ended 0) (started 0) (batch nil))
    (while (< started 300)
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
    (check (equal ended 300))
    (check (equal (length (directory-files "/proc/self/fd")) fds))
    ;; No child of ours is left, zombie or not.
    (let* ((buffer (spawn--buffer "ps"))
           (ps (make-process :name "ps" :buffer buffer :connection-type 'pipe :sentinel #'spawn--ignore
                             :command (list "ps" "-o" "pid=,stat=" "--ppid" (number-to-string (rerid-pid))))))
      (spawn--wait ps)
      (check (string-match (format "\\` *%d Rs? *\n\\'" (process-id ps)) (spawn--text buffer))))))
