;;; customizing.ol --- what an init file uses to change a session  -*- lexical-binding: t -*-

;; The init file sets defaults, adds functions to the hooks the editor runs
;; by name and binds keys; these are the forms it does that with.

(defmacro setq-default (&rest pairs)
  "Set the default value of each VARIABLE to its VALUE: (setq-default VAR VAL ...).
Buffers without a local value see the new one.  Returns the last VALUE."
  (let ((forms nil))
    (while pairs
      (setq forms (cons `(set-default ',(car pairs) ,(car (cdr pairs))) forms))
      (setq pairs (cdr (cdr pairs))))
    `(progn ,@(nreverse forms))))

(defmacro setq-local (&rest pairs)
  "Give each VARIABLE a value of its own in the current buffer: (setq-local VAR VAL ...)."
  (let ((forms nil))
    (while pairs
      (setq forms (cons `(set (make-local-variable ',(car pairs)) ,(car (cdr pairs))) forms))
      (setq pairs (cdr (cdr pairs))))
    `(progn ,@(nreverse forms))))

(defmacro defvar-local (symbol value &optional docstring)
  "Define SYMBOL as a variable that is local to each buffer once set, with
default VALUE."
  `(progn (defvar ,symbol ,value ,docstring)
          (make-variable-buffer-local ',symbol)))

(defun add-hook (hook function &optional depth local)
  "Add FUNCTION to the value of HOOK, unless it is there already.
It goes first, or last when DEPTH is non-nil (t or a positive number).
With LOCAL, the current buffer's own value of HOOK changes; its element t
stands for the default value, which runs there too."
  (or (boundp hook) (set hook nil))
  (or (default-boundp hook) (set-default hook nil))
  (when (and local (not (local-variable-p hook)))
    (set (make-local-variable hook) (list t)))
  (let ((value (if local (symbol-value hook) (default-value hook))))
    ;; A single function as the value is a list of one.
    (if (or (not (listp value)) (functionp value)) (setq value (list value)))
    (unless (member function value)
      (setq value (if (and depth (not (and (numberp depth) (< depth 0))))
                      (append value (list function))
                    (cons function value))))
    (if local (set hook value) (set-default hook value))))

(defun remove-hook (hook function &optional local)
  "Take FUNCTION out of the value of HOOK (the buffer's own with LOCAL)."
  (when (if local (local-variable-p hook) (default-boundp hook))
    (let ((value (if local (symbol-value hook) (default-value hook))))
      (if (or (not (listp value)) (functionp value)) (setq value (list value)))
      (setq value (delete function (copy-sequence value)))
      (if local (set hook value) (set-default hook value)))))

(defun add-to-list (list-var element &optional append)
  "Add ELEMENT to the list in LIST-VAR unless it is already a member (by
`equal'); at the end with APPEND.  Returns the new value."
  (let ((value (symbol-value list-var)))
    (if (member element value)
        value
      (set list-var (if append (append value (list element)) (cons element value))))))

(defun global-set-key (key command)
  "Bind KEY (a string or vector of events) to COMMAND in every buffer."
  (interactive "KSet key globally: \nCSet key %s to command: ")
  (define-key (current-global-map) key command))

(defun local-set-key (key command)
  "Bind KEY to COMMAND in the current buffer's local map, made if it has none."
  (interactive "KSet key locally: \nCSet key %s locally to command: ")
  (or (current-local-map) (use-local-map (make-sparse-keymap)))
  (define-key (current-local-map) key command))

;;; customizing.ol ends here
