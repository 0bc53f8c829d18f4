;;; keyboard_timers_test.ol --- the Lisp timer handler as the timer check runs it  -*- lexical-binding: t -*-

(defvar keyboard-test-calls nil)

(defun keyboard-test-timer (due repeat idle function &rest args)
  "A timer vector due at DUE (a Lisp time, an idleness for IDLE timers)."
  (let ((v (make-vector 10 nil)) (l (time-convert due 'list)))
    (aset v 1 (nth 0 l)) (aset v 2 (nth 1 l)) (aset v 3 (nth 2 l)) (aset v 8 (nth 3 l))
    (aset v 4 repeat) (aset v 5 function) (aset v 6 args) (aset v 7 idle)
    v))

(defun keyboard-test-record (&rest args)
  (setq keyboard-test-calls (cons args keyboard-test-calls)))

(define-test timer-handler
  (let* ((past (time-add nil -5))
         (once (keyboard-test-timer past nil nil #'keyboard-test-record 'once 1))
         (failing (keyboard-test-timer past nil nil #'signal 'wrong-type-argument '(deliberately)))
         (repeating (keyboard-test-timer past 60 nil #'keyboard-test-record 'again))
         (future (keyboard-test-timer (time-add nil 3600) nil nil #'keyboard-test-record 'future))
         (timer-list (list failing once repeating future))
         (timer-idle-list nil))
    (setq keyboard-test-calls nil)
    ;; A failing timer is reported and the others still run.
    (input-pending-p t)
    (check (= (length keyboard-test-calls) 2))
    (check (member '(once 1) keyboard-test-calls))
    (check (member '(again) keyboard-test-calls))
    ;; One-shot timers leave the list; the repeating one is due again later.
    (check (equal timer-list (list repeating future)))
    (check-not (aref repeating 0))
    (check (time-less-p nil (list (aref repeating 1) (aref repeating 2) (aref repeating 3) (aref repeating 8))))
    (setq keyboard-test-calls nil)
    (input-pending-p t)
    (check-not keyboard-test-calls)))

(define-test idle-timers-start-again
  (let* ((ran (keyboard-test-timer 0 t t (lambda ())))
         (once (keyboard-test-timer 0 nil t #'keyboard-test-record 'idle))
         (timer-idle-list (list ran once 'not-a-timer [1 2])))
    (aset ran 0 t)
    (internal-timer-start-idle)
    (check-not (aref ran 0))
    ;; Run by hand as the timer check does: a one-shot idle timer leaves the list.
    (setq keyboard-test-calls nil)
    (aset once 0 t)
    (timer-event-handler once)
    (check (equal keyboard-test-calls '((idle))))
    (check-not (memq once timer-idle-list))
    ;; A repeating one stays, its flag set until the next idle period.
    (aset ran 0 t)
    (timer-event-handler ran)
    (check (memq ran timer-idle-list))
    (check (eq (aref ran 0) t))))

;; (run-at-time TIME REPEAT FUNCTION &rest ARGS) and `cancel-timer', as the
;; timer check sees them.
(define-test timers-started-and-cancelled-from-lisp
  (let* ((timer-list nil) (timer-idle-list nil)
         (soon (run-at-time 0 nil #'keyboard-test-record 'soon 1))
         (later (run-at-time 3600 nil #'keyboard-test-record 'later))
         (cancelled (run-at-time 0 nil #'keyboard-test-record 'cancelled)))
    (check (vectorp soon))
    (check (equal (list (aref soon 5) (aref soon 6) (aref soon 4) (aref soon 7))
                  (list #'keyboard-test-record '(soon 1) nil nil)))
    ;; Ordered by due time, the far one last.
    (check (eq (nth 2 timer-list) later))
    (check (time-less-p (list (aref soon 1) (aref soon 2) (aref soon 3) (aref soon 8))
                        (list (aref later 1) (aref later 2) (aref later 3) (aref later 8))))
    (check-not (cancel-timer cancelled))
    (check-not (memq cancelled timer-list))
    (setq keyboard-test-calls nil)
    (input-pending-p t)
    (check (equal keyboard-test-calls '((soon 1))))
    (check (equal timer-list (list later)))
    (cancel-timer later)
    (check-not timer-list)
    (check-error wrong-type-argument (run-at-time "soon" nil #'ignore))
    (check-error wrong-type-argument (run-at-time 1 'never #'ignore))
    (check-error wrong-type-argument (cancel-timer 'not-a-timer))))

;;; keyboard_timers_test.ol ends here
