;;; keyboard-make.ol --- a dump taken while the input variables held values  -*- lexical-binding: t -*-

(defun kbd-dump (file)
  "Set the input variables and what must survive, then dump to FILE."
  (setq last-command-event 5 last-nonmenu-event 6 last-input-event 7
        unread-command-events '(1 2) unread-post-input-method-events '(3)
        unread-input-method-events '(4) this-command 'cmd real-this-command 'cmd
        this-command-keys-shift-translated t this-original-command 'cmd
        last-event-frame 'frame delayed-warnings-list '((warning))
        num-input-keys 12 num-nonmacro-input-events 13
        echo-keystrokes 9)
  (dump-rerid-portable file))

;;; keyboard-make.ol ends here
