;;; keymaps.ol --- the global keymap  -*- lexical-binding: t -*-

;; The global map exists from start-up on: lookups, `key-binding' and the
;; reverse lookup read it.

(defvar global-map (make-keymap)
  "The global keymap: the bindings every buffer shares.")
(use-global-map global-map)

;;; keymaps.ol ends here
