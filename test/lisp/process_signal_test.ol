;;; process_signal_test.ol --- interrupting, stopping, continuing and killing children  -*- lexical-binding: t -*-

;; Every wait is bounded (10 s); every child is killed or ends before its test does.

(defun sig--wait-for (proc predicate)
  (let ((n 0) (v nil))
    (while (and (< n 200) (not (setq v (funcall predicate))))
      (accept-process-output proc 0.05)
      (setq n (1+ n)))
    v))

(defun sig--start (script &rest more)
  "sh -c SCRIPT on pipes; its sentinel messages gather in the plist :msgs, output in :out."
  (let ((proc (apply #'make-process :name "sig" :command (list "sh" "-c" script) :connection-type 'pipe more)))
    (set-process-plist proc (list :msgs nil :out ""))
    (set-process-sentinel proc (lambda (p m) (plist-put (process-plist p) :msgs
                                                       (cons m (plist-get (process-plist p) :msgs)))))
    (set-process-filter proc (lambda (p s) (plist-put (process-plist p) :out
                                                     (concat (plist-get (process-plist p) :out) s))))
    proc))

(defun sig--msgs (proc) (reverse (plist-get (process-plist proc) :msgs)))
(defun sig--out (proc) (plist-get (process-plist proc) :out))

(defun sig--command-of (pid)
  "The program name process PID runs, or nil."
  (condition-case nil
      (save-current-buffer
        (set-buffer (get-buffer-create " sig-comm"))
        (erase-buffer)
        (insert-file-contents (format "/proc/%d/comm" pid))
        (buffer-substring (point-min) (1- (point-max))))
    (error nil)))

(defun sig--ended (proc)
  (sig--wait-for proc (lambda () (memq (process-status proc) '(exit signal))))
  ;; The sentinel can run after the status changed: read until nothing is left.
  (let ((n 0))
    (while (and (< n 100) (accept-process-output proc 0.05)) (setq n (1+ n)))
    (accept-process-output nil 0)))

(define-test stop-continue-kill
  (let ((proc (sig--start "exec sleep 30")))
    (check (eq (stop-process proc) proc))
    ;; The sentinel, not only the status, must have seen the stop.
    (check (sig--wait-for proc (lambda () (sig--msgs proc))))
    (check (eq (process-status proc) 'stop))
    (check (equal (sig--msgs proc) '("stopped (signal)\n")))
    (check (eq (continue-process proc) proc))
    (check (eq (process-status proc) 'run))
    (check (equal (sig--msgs proc) '("stopped (signal)\n" "run")))
    (check (eq (kill-process proc) proc))
    (sig--ended proc)
    (check (equal (list (process-status proc) (process-exit-status proc)) '(signal 9)))
    (check (equal (car (reverse (sig--msgs proc))) "killed\n"))
    (check-error error (kill-process proc))))

(define-test signal-process-addresses-and-names
  ;; (HOW-PROCESS-IS-NAMED SIGCODE): each ends a fresh child with SIGTERM.
  (let ((cases '((process SIGTERM) (name term) (digits sigterm) (number 15) (process TERM))))
    (while cases
      (let* ((c (car cases))
             (proc (sig--start "exec sleep 30"))
             (target (cond ((eq (car c) 'process) proc)
                           ((eq (car c) 'name) (process-name proc))
                           ((eq (car c) 'digits) (number-to-string (process-id proc)))
                           (t (process-id proc)))))
        (check (equal (list c (signal-process target (nth 1 c))) (list c 0)))
        (sig--ended proc)
        (check (equal (list c (process-status proc) (process-exit-status proc)) (list c 'signal 15))))
      (setq cases (cdr cases))))
  (let ((proc (sig--start "exec sleep 30")))
    (check-not (signal-process (concat (number-to-string (process-id proc)) "x") 'TERM))
    (check (equal (condition-case e (signal-process proc 'NOSUCHSIG) (error e))
                  '(error "Undefined signal name NOSUCHSIG")))
    (check (equal (condition-case e (signal-process proc 'SIGABCDEFGHIJKLMNOPQRSTUVWXYZ) (error e))
                  '(error "Undefined signal name SIGABCDEFGHIJKLMNOPQRSTUVWXYZ")))
    (check-error wrong-type-argument (signal-process proc "TERM"))
    (check (equal (signal-process proc 'KILL) 0))
    (sig--ended proc))
  (let ((pipe (make-pipe-process :name "sig-pipe")))
    (check (equal (condition-case e (signal-process pipe 'TERM) (error e)) '(error "Cannot signal process sig-pipe")))
    (check (equal (condition-case e (kill-process pipe) (error e))
                  '(error "Process sig-pipe is not a subprocess")))
    (check (eq (stop-process pipe) pipe))
    (check (eq (process-status pipe) 'stop))
    (continue-process pipe)
    (check (eq (process-status pipe) 'open))
    (delete-process pipe)))

(define-test signal-names-of-the-system
  (let ((names (signal-names)))
    (check (equal (car names) "RTMAX"))
    (check (equal (car (reverse names)) "HUP"))
    (check (member "RTMIN+1" names))
    (check (member "KILL" names))
    (check-not (member "SIGKILL" names))))

(define-test interrupt-foreground-job-on-a-pty
  (let ((proc (make-process :name "bash" :command '("bash" "--norc" "--noprofile" "-i") :connection-type 'pty)))
    (set-process-plist proc (list :msgs nil :out ""))
    (set-process-sentinel proc #'sig--ignore)
    (set-process-filter proc (lambda (p s) (plist-put (process-plist p) :out
                                                     (concat (plist-get (process-plist p) :out) s))))
    (process-send-string proc "trap 'echo GOT-INT' INT; echo ready\n")
    (check (sig--wait-for proc (lambda () (string-match "^ready\\(.\\|\n\\)*# " (sig--out proc)))))
    ;; The shell itself in the foreground, waiting at its prompt: lambda sends
    ;; nothing, t reaches it.
    (interrupt-process proc 'lambda)
    (process-send-string proc "echo mark1\n")
    (check (sig--wait-for proc (lambda () (string-match "^mark1\\(.\\|\n\\)*# " (sig--out proc)))))
    (check-not (string-match "GOT-INT" (sig--out proc)))
    (interrupt-process proc t)
    ;; Input sent before the next prompt would be flushed by the interrupted line editor.
    (check (sig--wait-for proc (lambda () (string-match "GOT-INT\\(.\\|\n\\)*# " (sig--out proc)))))
    ;; A foreground job is interrupted; the shell (its trap keeping the list going) lives on.
    (process-send-string proc "sleep 30; echo status $?\n")
    ;; Until the job has become sleep, the forked shell may still run the trap.
    (check (sig--wait-for proc (lambda () (let ((job (process-running-child-p proc)))
                                            (and (numberp job) (equal (sig--command-of job) "sleep"))))))
    (interrupt-process proc t)
    (check (sig--wait-for proc (lambda () (string-match "status 130" (sig--out proc)))))
    (check (eq (process-status proc) 'run))
    (kill-process proc)
    (sig--ended proc)
    (check (eq (process-status proc) 'signal))))

(defun sig--ignore (&rest _) nil)
