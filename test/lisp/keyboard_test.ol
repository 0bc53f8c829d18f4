;;; keyboard_test.ol --- keyboard variables, input-pending-p, the Lisp timer handler  -*- lexical-binding: t -*-

(define-test functions-called-by-name
  ;; Native code calls these through their symbols: each must be defined
  ;; once start-up is over.
  (dolist (name '(debug-early--handler timer-event-handler internal-timer-start-idle))
    (check (fboundp name))))

(define-test keyboard-variables
  ;; Each row: a variable and its value at start-up.
  (dolist (row '((polling-period 2.0) (meta-prefix-char 27) (help-char 8) (auto-save-interval 300)
                 (auto-save-timeout 30) (echo-keystrokes 1) (double-click-time 500) (double-click-fuzz 3)
                 (menu-prompt-more-char 32) (minibuffer-message-timeout 2) (num-input-keys 0)
                 (unread-command-events nil) (timer-list nil) (timer-idle-list nil) (throw-on-input nil)
                 (input-method-function list) (debug-on-event sigusr2) (select-active-regions t)
                 (input-pending-p-filter-events t) (menu-prompting t) (echo-keystrokes-help t)
                 (cannot-suspend nil) (last-command nil) (keyboard-translate-table nil)
                 (special-event-map (keymap)) (function-key-map (keymap)) (key-translation-map (keymap))
                 (input-decode-map (keymap))
                 (selection-inhibit-update-commands (handle-switch-frame handle-select-window))
                 (command-error-function command-error-default-function)))
    (check (equal (symbol-value (car row)) (car (cdr row)))))
  (check (memq 'focus-in while-no-input-ignore-events))
  (check (= (length while-no-input-ignore-events) 10))
  ;; The local map is empty and inherits function-key-map.
  (check (eq (car local-function-key-map) 'keymap))
  (check (eq (cdr local-function-key-map) function-key-map))
  (check (equal (get 'select-window 'event-kind) 'switch-frame))
  (check (equal (get 'touchscreen-end 'event-symbol-elements) '(touchscreen-end)))
  ;; deactivate-mark becomes buffer-local when set.
  (let ((b (get-buffer-create " keyboard-test")) (old (current-buffer)))
    (set-buffer b)
    (setq deactivate-mark t)
    (check (local-variable-p 'deactivate-mark))
    (set-buffer old)
    (kill-buffer b))
  (check-not (default-value 'deactivate-mark)))

(define-test per-keyboard-bindings
  (setq last-command 'outer)
  (let ((last-command 'inner))
    (check (eq last-command 'inner)))
  (check (eq last-command 'outer))
  (setq last-command nil))

(define-test input-pending
  (check-not (input-pending-p))
  (let ((unread-command-events (list ?a)))
    (check (eq (input-pending-p) t)))
  (check-not (current-idle-time))
  (check-not (discard-input))
  (check-error wrong-number-of-arguments (input-pending-p 1 2)))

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

;;; keyboard_test.ol ends here
