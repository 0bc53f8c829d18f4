;;; sysdep_test.ol --- the system's memory figures, run time and signal settings  -*- lexical-binding: t -*-

(define-test memory-info
  ;; The local system gives no figures; a handler of default-directory does.
  (check-not (memory-info))
  (let ((default-directory nil))
    (check-not (memory-info)))
  (let ((file-name-handler-alist
         (list (cons "\\`/remote:" (lambda (op &rest args) (list 'figures op args)))))
        (default-directory "/remote:/home/"))
    (check (equal (memory-info) '(figures memory-info nil))))
  (let ((file-name-handler-alist
         (list (cons "\\`/remote:" (lambda (&rest _) (error "Unreachable")))))
        (default-directory "/local/"))
    (check-not (memory-info)))
  (fmakunbound 'string-match))

(define-test internal-run-time
  (let ((before (get-internal-run-time)) (i 0))
    ;; Processor time moves forward while work is done.
    (while (and (< i 1000000) (not (time-less-p before (get-internal-run-time))))
      (setq i (1+ i)))
    (check (time-less-p before (get-internal-run-time)))
    (check (time-less-p 0 before))
    (check (equal (time-convert before 'list) (time-convert before 'list)))
    (check-error wrong-number-of-arguments (get-internal-run-time 1))))

(define-test signal-settings
  (check (eq attempt-stack-overflow-recovery t))
  (check (eq attempt-orderly-shutdown-on-fatal-signal t))
  (check (equal internal--top-level-message "Back to top level"))
  (check (stringp (system-name)))
  (check (equal (system-name) system-name)))

(define-test command-line-runs-once
  ;; A throw to top-level runs the start-up function again; the command
  ;; line's actions do not run twice.
  (let ((command-line-processed nil)
        (command-line-args '("rerid" "--eval" "(setq sysdep-test-runs (1+ sysdep-test-runs))"))
        (command-line-args-left nil))
    (defvar sysdep-test-runs 0)
    (setq sysdep-test-runs 0)
    (startup--command-line)
    (startup--command-line)
    (check (= sysdep-test-runs 1))
    (check (eq command-line-processed t))))

;;; sysdep_test.ol ends here
