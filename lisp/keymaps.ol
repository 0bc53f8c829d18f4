;;; keymaps.ol --- the global keymap  -*- lexical-binding: t -*-

;; The global map exists from start-up on: lookups, `key-binding' and the
;; reverse lookup read it.

(defvar global-map (make-keymap)
  "The global keymap: the bindings every buffer shares.")
(use-global-map global-map)

;; No prefix command of the shipped library announces itself in the echo.
(defun internal-echo-keystrokes-prefix ()
  "Return the text to show in front of echoed keys, or nil for none."
  nil)

(defun help--append-keystrokes-help (str)
  "Return STR followed by a hint naming the help character.
The hint ends in \"help)\", by which the echo knows it is there."
  (if (characterp help-char)
      (concat str " ("
              (propertize (single-key-description help-char) 'face 'help-key-binding)
              " for help)")
    str))

;;; keymaps.ol ends here
