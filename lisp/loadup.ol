;;; loadup.ol --- build the Lisp world at start-up  -*- lexical-binding: t -*-

;; Loaded when no dump was found; loads the least Lisp the program needs and
;; makes the start-up function the start-up form.  In the dump-building
;; mode the world is then written beside the program, which later starts
;; from it.

;; The expander first, so that what loads after it is expanded as it is read.
(load "macroexp" nil t)
(load "base" nil t)
(load "help" nil t)
(load "buffers" nil t)
(load "files" nil t)
(load "windows" nil t)
(load "faces" nil t)
(load "fringe" nil t)
(load "images" nil t)
(load "characters" nil t)
(load "editing" nil t)
(load "charsets" nil t)
(load "codings" nil t)
(load "timers" nil t)
(load "input" nil t)
(load "keymaps" nil t)
(load "tty" nil t)
(load "commands" nil t)
(load "history" nil t)
(load "minibuffer" nil t)
(load "bindings" nil t)
(load "keys" nil t)
(load "killing" nil t)
(load "select" nil t)
(load "mouse" nil t)
(load "menus" nil t)
(load "frames" nil t)
(load "filecmds" nil t)
(load "session" nil t)
(load "customizing" nil t)
(load "startup" nil t)
;; Where each built-in's docstring lies in the documentation-string file; a
;; dump must have them, a start without one goes on without.
(if dump-mode
    (Snarf-documentation "DOC")
  (condition-case nil (Snarf-documentation "DOC") (file-error nil)))
(setq top-level '(startup--command-line))
(if dump-mode
    ;; The run ends with the dump written: it reads no input.
    (progn
      (dump-rerid-portable (expand-file-name (concat invocation-name ".pdmp")
                                             invocation-directory))
      (kill-rerid))
  ;; Nothing was dumped, so this start also runs the start-up function now,
  ;; with the load state a start from the dump has: what it loads and
  ;; defines is not taken for part of loadup.ol, and it reads standard
  ;; input, not this file.
  (let ((load-in-progress nil)
        (load-file-name nil)
        (load-true-file-name nil)
        (current-load-list nil)
        (standard-input t))
    (eval top-level t)))

;;; loadup.ol ends here
