;;; timers.ol --- what the native timer check calls: running one timer  -*- lexical-binding: t -*-

;; A timer is a vector of 10 slots.  The native side owns slot 0 (nil while
;; the timer may run) and the due time in slots 1, 2, 3 and 8 (HIGH LOW USEC
;; PSEC).  The rest is laid out here: 4 the repeat interval in seconds or
;; nil, 5 the function, 6 its argument list, 7 non-nil for an idle timer,
;; 9 unused.

(defun timers--due (timer)
  "The due time of TIMER as a Lisp time value."
  (list (aref timer 1) (aref timer 2) (aref timer 3) (aref timer 8)))

(defun timers--set-due (timer time)
  "Make TIME the due time of TIMER."
  (let ((l (time-convert time 'list)))
    (aset timer 1 (nth 0 l))
    (aset timer 2 (nth 1 l))
    (aset timer 3 (nth 2 l))
    (aset timer 8 (nth 3 l))))

(defun timers--insert (timer)
  "Put TIMER into `timer-list', which stays ordered by due time."
  (let ((due (timers--due timer)) (before nil) (rest timer-list))
    (while (and rest (not (time-less-p due (timers--due (car rest)))))
      (setq before rest rest (cdr rest)))
    (if before
        (setcdr before (cons timer rest))
      (setq timer-list (cons timer timer-list)))))

(defun timers--rearm (timer)
  "Take TIMER off its list after it ran, or reschedule it when it repeats.
An idle timer stays where it is: its triggered flag keeps it from running
again until the next idle period."
  (let ((repeat (aref timer 4)))
    (cond
     ((aref timer 7)
      (unless repeat (setq timer-idle-list (delq timer timer-idle-list))))
     ((and (numberp repeat) (> repeat 0))
      (setq timer-list (delq timer timer-list))
      (let ((due (time-add (timers--due timer) repeat)) (now (current-time)))
        ;; A timer that fell behind skips the runs it missed.
        (while (time-less-p due now) (setq due (time-add due repeat)))
        (timers--set-due timer due))
      (aset timer 0 nil)
      (timers--insert timer))
     (t (setq timer-list (delq timer timer-list))))))

(defun timer-event-handler (timer)
  "Run TIMER, which the timer check found due, and reschedule it.
An error in its function is reported and does not end the check."
  (timers--rearm timer)
  (condition-case err
      (apply (aref timer 5) (aref timer 6))
    (error
     (princ (concat "Timer function " (prin1-to-string (aref timer 5)) " failed: "
                    (error-message-string err) "\n")
            #'external-debugging-output))))

(defun internal-timer-start-idle ()
  "Make every idle timer eligible to run in the idle period now starting."
  (dolist (timer timer-idle-list)
    (if (and (vectorp timer) (= (length timer) 10))
        (aset timer 0 nil))))

;; Timers that run once, and their cancelling.

(defun run-at-time (time repeat function &rest args)
  "Call FUNCTION with ARGS TIME seconds from now (nil: as soon as timers run),
and every REPEAT seconds after when REPEAT is a positive number.  Return the
timer, which `cancel-timer' takes."
  (or (null time) (numberp time) (signal 'wrong-type-argument (list 'numberp time)))
  (or (null repeat) (numberp repeat) (signal 'wrong-type-argument (list 'numberp repeat)))
  (let ((timer (make-vector 10 nil)))
    (timers--set-due timer (time-add nil (or time 0)))
    (aset timer 4 repeat)
    (aset timer 5 function)
    (aset timer 6 args)
    (timers--insert timer)
    timer))

(defun cancel-timer (timer)
  "Keep TIMER from running.  Return nil."
  (or (and (vectorp timer) (= (length timer) 10)) (signal 'wrong-type-argument (list 'timerp timer)))
  (setq timer-list (delq timer timer-list))
  (setq timer-idle-list (delq timer timer-idle-list))
  nil)

;;; timers.ol ends here
