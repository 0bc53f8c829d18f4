;;; keyboard_quit_test.ol --- input modes, user signals and the key-echo helpers in a batch run  -*- lexical-binding: t -*-

(define-test input-modes-without-a-terminal
  ;; No text terminal is open: the modes are those of other frames, and
  ;; nothing changes them or the quit character.
  (check (equal (current-input-mode) '(nil nil t 7)))
  (check (null (set-input-mode t t 'encoded 300)))
  (check (null (set-quit-char -1)))
  (check (equal (current-input-mode) '(nil nil t 7)))
  (check-error wrong-number-of-arguments (set-input-mode t t)))

(define-test user-signal-arrives-as-an-event
  ;; The signal is sent to this process; its event waits in the input queue.
  (discard-input)
  (check-not (input-pending-p))
  (signal-process (rerid-pid) 'sigusr1)
  (let ((tries 0))
    (while (and (not (input-pending-p)) (< tries 200))
      (sleep-for 0.01)
      (setq tries (1+ tries))))
  (check (input-pending-p))
  (discard-input)
  (check-not (input-pending-p)))

(define-test focus-in-events
  (check (null (internal-handle-focus-in (list 'focus-in (selected-frame)))))
  (check-error error (internal-handle-focus-in '(focus-in)))
  (check-error error (internal-handle-focus-in (list 'focus-out (selected-frame)))))

(define-test keystroke-help-hint
  ;; The hint names the help character in the key face and ends in "help)".
  (let ((help-char 8))
    (let ((s (help--append-keystrokes-help "C-x-")))
      (check (equal s "C-x- (C-h for help)"))
      (check (eq (get-text-property 6 'face s) 'help-key-binding))
      (check (null (get-text-property 9 'face s)))))
  (let ((help-char nil))
    (check (equal (help--append-keystrokes-help "C-x-") "C-x-")))
  (check (null (internal-echo-keystrokes-prefix))))
