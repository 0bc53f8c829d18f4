;;; loadup.ol --- build the Lisp world at start-up  -*- lexical-binding: t -*-

;; Loaded when no dump was found; loads the least Lisp the program needs and
;; makes the start-up function the start-up form.

(load "base")
(load "startup")
(setq top-level '(startup--command-line))

;;; loadup.ol ends here
