;;; loadup.ol --- build the Lisp world at start-up  -*- lexical-binding: t -*-

;; Loaded when no dump was found; loads the least Lisp the program needs and
;; makes the start-up function the start-up form.

(load "base" nil t)
(load "startup" nil t)
(setq top-level '(startup--command-line))
;; Nothing is dumped, so this start also runs the start-up function now.
(eval top-level t)

;;; loadup.ol ends here
