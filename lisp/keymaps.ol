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

;; Menus walk a keymap through this: each key once, the first binding found
;; (the map's own before its parents') winning, the menu prompt kept.
(defun keymap-canonicalize (map)
  "Return a keymap with MAP's bindings, those it inherits included.
Each event appears once, bound as the first binding found for it; MAP's
prompt string, if it has one, comes along."
  (let ((seen nil) (bindings nil) (prompt (keymap-prompt map)))
    (map-keymap (lambda (event definition)
                  (unless (member event seen)
                    (setq seen (cons event seen))
                    (setq bindings (cons (cons event definition) bindings))))
                map)
    (cons 'keymap (if prompt (cons prompt (nreverse bindings)) (nreverse bindings)))))

;;; keymaps.ol ends here
