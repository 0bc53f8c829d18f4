;;; process_test.ol --- processes and waiting as Lisp sees them without a child  -*- lexical-binding: t -*-

(define-test process-primitives-refuse-other-objects
  (dolist (f '(process-name process-command process-buffer process-mark process-filter process-sentinel
               process-plist process-thread process-id process-coding-system process-exit-status
               process-query-on-exit-flag process-inherit-coding-system-flag))
    (check-error wrong-type-argument (funcall f 'not-a-process)))
  (check-error wrong-type-argument (get-process 5))
  (check-error wrong-type-argument (set-process-buffer 'x nil))
  (check-error wrong-type-argument (accept-process-output 'x))
  (check-error error (delete-process "no such process"))
  (check-error error (process-status nil))
  (check-not (get-process "no such process"))
  (check-not (process-status "no such process"))
  (check-not (get-buffer-process "no such buffer"))
  (check-not (get-buffer-process nil))
  (check-not (processp "shell")))

(define-test process-variables-and-feature
  (check (equal (list delete-exited-processes process-adaptive-read-buffering read-process-output-max
                      fast-read-process-output process-error-pause-time)
                '(t t 65536 t 1)))
  (check (equal interrupt-process-functions '(internal-default-interrupt-process)))
  (check (featurep 'make-network-process '(:server t)))
  (check (featurep 'make-network-process :reuseaddr))
  (check-not (featurep 'make-network-process '(:family nowhere))))

(define-test waits-without-processes
  (check-not (waiting-for-user-input-p))
  ;; Without a process every form is a short wait that reads nothing.
  (check-not (accept-process-output))
  (check-not (accept-process-output nil 0))
  (check-not (accept-process-output nil 0.01))
  (check-not (accept-process-output nil 0 10))
  (check-error wrong-type-argument (accept-process-output nil "1"))
  (check-error wrong-type-argument (accept-process-output nil 1 1.5))
  (check-not (sleep-for 0))
  (check-not (sleep-for -1))
  (check-not (sleep-for 0 5))
  (check-error wrong-type-argument (sleep-for "1"))
  (check-error wrong-type-argument (sleep-for 0 0.5))
  ;; A timer due meanwhile runs during sleep-for.
  (let* ((ran nil) (v (make-vector 10 nil)) (l (time-convert (time-add nil 0.01) 'list))
         (timer-list (list v)))
    (aset v 1 (nth 0 l)) (aset v 2 (nth 1 l)) (aset v 3 (nth 2 l)) (aset v 8 (nth 3 l))
    (aset v 5 (lambda () (setq ran t)))
    (sleep-for 0.1)
    (check ran)))
