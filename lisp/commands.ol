;;; commands.ol --- what the command loop calls by name  -*- lexical-binding: t -*-

;; The command loop runs each command through `command-execute', calls
;; `undefined' for a key bound to nothing, closes the previous command's
;; undo step with `undo-auto--add-boundary' and ends an active region with
;; `deactivate-mark'; a shifted motion key makes a temporary region through
;; `handle-shift-selection'.

(defun command-execute (cmd &optional record-flag keys special)
  "Execute CMD as an editor command.
CMD must be a symbol that satisfies `commandp', or a string or vector,
which runs as a keyboard macro.  RECORD-FLAG and KEYS are passed on to
`call-interactively'.  SPECIAL non-nil leaves the prefix argument for the
next command."
  (let ((prefixarg (unless special
                     (prog1 prefix-arg
                       (setq current-prefix-arg prefix-arg)
                       (setq prefix-arg nil)))))
    (let ((final (indirect-function cmd)))
      (if (or (stringp final) (vectorp final))
          (progn
            (setq this-command cmd)
            (setq real-this-command cmd)
            (execute-kbd-macro final prefixarg))
        (call-interactively cmd record-flag keys)))))

(defun undefined ()
  "Beep to tell the user this binding is undefined."
  (interactive)
  (message "%s is undefined" (key-description (this-command-keys))))

(defun undo-auto--add-boundary ()
  "Close the undo step of the current buffer before the next command."
  (undo-boundary))
;; ---- Stand-in until An editing session on a text terminal: the start-up Lisp, default key bindings, visiting and saving files: changes set no timed boundaries ----
(defun undo-auto--undoable-change ()
  "Called before each change to a buffer whose undo is on."
  nil)
;; ---- End of stand-in ----

(defvar deactivate-mark-hook nil
  "Hook run when the mark becomes inactive.")

(defvar activate-mark-hook nil
  "Hook run after a command that left the mark active and changed the buffer.")

(defun deactivate-mark (&optional force)
  "Deactivate the mark, when Transient Mark mode is on or FORCE is non-nil."
  (when (and mark-active (or transient-mark-mode force))
    (setq mark-active nil)
    (run-hooks 'deactivate-mark-hook)))

(defvar shift-select-mode t
  "Non-nil means shifted motion keys select text while they move point.")

(defun handle-shift-selection ()
  "Start or end a temporary region for a shift-translated command.
A shifted key sets the mark at point, unless a temporary region is
already active, and makes `transient-mark-mode' (only . OLD); an unshifted
one ends such a region and puts OLD back."
  (if (and shift-select-mode this-command-keys-shift-translated)
      (unless (and mark-active (eq (car-safe transient-mark-mode) 'only))
        (setq transient-mark-mode (cons 'only transient-mark-mode))
        (set-marker (mark-marker) (point))
        (setq mark-active t))
    (when (eq (car-safe transient-mark-mode) 'only)
      (setq transient-mark-mode (cdr transient-mark-mode))
      (deactivate-mark t))))

;;; commands.ol ends here
