;;; keyboard_test.ol --- the names native code calls, keyboard variables, input-pending-p  -*- lexical-binding: t -*-

(define-test functions-called-by-name
  ;; Native code calls these through their symbols: each must be defined
  ;; once start-up is over.
  (dolist (name '(debug-early--handler timer-event-handler internal-timer-start-idle
                  internal-echo-keystrokes-prefix help--append-keystrokes-help thread-handle-event
                  help-form-show ignore))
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
                 (key-translation-map (keymap))
                 (input-decode-map (keymap))
                 (selection-inhibit-update-commands (handle-switch-frame handle-select-window))
                 (command-error-function command-error-default-function)))
    (check (equal (symbol-value (car row)) (car (cdr row)))))
  ;; Special events bound at start-up, each run as soon as it is read.
  (dolist (row '((delete-frame handle-delete-frame) (iconify-frame ignore) (make-frame-visible ignore)
                 (save-session handle-save-session) (thread-event thread-handle-event)
                 (config-changed-event ignore) (focus-in handle-focus-in) (focus-out handle-focus-out)
                 (move-frame handle-move-frame) (ns-put-working-text ns-put-working-text)
                 (ns-unput-working-text ns-unput-working-text)
                 ;; And those the Lisp library adds.
                 (preedit-text ignore)))
    (check (eq (lookup-key special-event-map (vector (car row))) (car (cdr row)))))
  (check (= (length special-event-map) 13))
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

;;; keyboard_test.ol ends here
