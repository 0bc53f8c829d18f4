;;; process_spawn_test.ol --- starting children on pipes and pseudo-terminals  -*- lexical-binding: t -*-

(load (concat harness-fixtures "spawn-helpers.ol") nil t)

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

;;; process_spawn_test.ol ends here
