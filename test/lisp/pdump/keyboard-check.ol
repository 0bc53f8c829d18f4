;;; keyboard-check.ol --- the input variables are reset in a process started from a dump  -*- lexical-binding: t -*-

(define-test input-state-reset
  (dolist (row '((last-command-event nil) (last-nonmenu-event nil) (last-input-event nil)
                 (unread-command-events nil) (unread-post-input-method-events nil)
                 (unread-input-method-events nil) (this-command nil) (real-this-command nil)
                 (this-command-keys-shift-translated nil) (this-original-command nil)
                 (last-event-frame nil) (delayed-warnings-list nil)
                 (num-input-keys 0) (num-nonmacro-input-events 0)
                 ;; Other settings come through the dump as they were.
                 (echo-keystrokes 9)))
    (check (equal (symbol-value (car row)) (car (cdr row))))))

;;; keyboard-check.ol ends here
