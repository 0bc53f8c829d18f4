;;; commands.ol --- what the command loop calls by name  -*- lexical-binding: t -*-

;; The command loop runs each command through `command-execute', calls
;; `undefined' for a key bound to nothing, closes the previous command's
;; undo step with `undo-auto--add-boundary' and ends an active region with
;; `deactivate-mark'; a shifted motion key makes a temporary region through
;; `handle-shift-selection'.  Input methods set the mark with `push-mark'.

(defun command-execute (cmd &optional record-flag keys special)
  "Run the command CMD: a symbol satisfying `commandp', or a string or
vector played as a keyboard macro.  RECORD-FLAG and KEYS go to
`call-interactively'; SPECIAL non-nil keeps the prefix argument for the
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
  "Report that the keys just typed are bound to no command."
  (interactive)
  (message "%s runs no command" (key-description (this-command-keys))))

(defvar undo-auto--undoably-changed-buffers nil
  "The buffers changed since the last command's undo boundaries were put.")

(defun undo-auto--undoable-change ()
  "Note that the current buffer is about to change, so that the command
loop closes its undo step too, even when another buffer is current then."
  (unless (memq (current-buffer) undo-auto--undoably-changed-buffers)
    (push (current-buffer) undo-auto--undoably-changed-buffers)))

(defun undo-auto--add-boundary ()
  "Close the undo step of the current buffer and of every buffer changed
since the last time, before the next command."
  (dolist (b undo-auto--undoably-changed-buffers)
    (when (buffer-live-p b)
      (save-current-buffer (set-buffer b) (undo-boundary))))
  (setq undo-auto--undoably-changed-buffers nil)
  (undo-boundary))

(defvar deactivate-mark-hook nil
  "Functions called when the mark stops being active.")

(defvar activate-mark-hook nil
  "Hook run after a command that left the mark active and changed the buffer.")

(defun deactivate-mark (&optional force)
  "Make the mark inactive and run `deactivate-mark-hook'.
This happens only in Transient Mark mode, unless FORCE is non-nil."
  (when (and mark-active (or transient-mark-mode force))
    (setq mark-active nil)
    (run-hooks 'deactivate-mark-hook)))

(defvar mark-ring nil
  "Former marks of the current buffer, most recent first.")
(make-variable-buffer-local 'mark-ring)

(defvar mark-ring-max 16
  "How many former marks a buffer keeps in `mark-ring'.")

(defun push-mark (&optional location nomsg activate)
  "Set the mark at LOCATION, or at point when it is nil; the mark it
replaces goes on `mark-ring'.  Say so in the echo area unless NOMSG is
non-nil or a keyboard macro or minibuffer is running; ACTIVATE non-nil
makes the mark active."
  (when (marker-position (mark-marker))
    (push (copy-marker (mark-marker)) mark-ring)
    (when (> (length mark-ring) mark-ring-max)
      (set-marker (nth mark-ring-max mark-ring) nil)
      (setcdr (nthcdr (1- mark-ring-max) mark-ring) nil)))
  (set-marker (mark-marker) (or location (point)) (current-buffer))
  (unless (or nomsg executing-kbd-macro (> (minibuffer-depth) 0))
    (message "Mark set"))
  (when activate (setq mark-active t))
  nil)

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
