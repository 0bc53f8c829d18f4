;;; editing.ol --- the Lisp the basic editing commands call by name  -*- lexical-binding: t -*-

;; Character deletion and self-insertion call these.  Abbrevs and filling
;; are not built yet: `expand-abbrev' expands nothing and
;; `internal-auto-fill' only runs `auto-fill-function'.

(defvar undo-auto--this-command-amalgamating nil
  "Non-nil while the current command joins its change to the previous undo step.")

(defvar undo-auto--amalgamated-count 0
  "How many single-character commands the current undo step holds.")

(defun undo-auto-amalgamate ()
  "Join this command's change to the previous one's undo step.
A run of the same single-character command undoes as one step, at most
20 at a time."
  (setq undo-auto--this-command-amalgamating t)
  (if (and (eq this-command last-command)
           (< undo-auto--amalgamated-count 20)
           (consp buffer-undo-list)
           (null (car buffer-undo-list)))
      (progn
        (setq buffer-undo-list (cdr buffer-undo-list))
        (setq undo-auto--amalgamated-count (1+ undo-auto--amalgamated-count)))
    (setq undo-auto--amalgamated-count 0)))

(defun expand-abbrev ()
  "Return nil: there are no abbrev tables yet, so nothing is expanded."
  nil)

(defun internal-auto-fill ()
  "Break the line if it is too long, through `auto-fill-function'; its value."
  (if auto-fill-function (funcall auto-fill-function)))

;;; editing.ol ends here
