;;; input.ol --- what the event reader calls by name  -*- lexical-binding: t -*-

;; The handlers of special events bound at start-up (a frame placed or
;; focused is made a drop target), the display of `help-form' when the
;; help character is typed, and the vendor keys an X display's keyboard
;; starts with.

(defun ignore (&rest _arguments)
  "Accept any ARGUMENTS and return nil, doing nothing else."
  (interactive)
  nil)

(defun thread-handle-event (event)
  "Signal the error that another thread sent the main thread in EVENT.
EVENT is (thread-event THREAD ERROR-SYMBOL DATA)."
  (interactive "e")
  (signal (nth 2 event) (nth 3 event)))

(defun handle-focus-in (event)
  "Note that the frame of EVENT, a focus-in event, has the keyboard focus."
  (interactive "e")
  (internal-handle-focus-in event)
  (input--set-up-frame (nth 1 event)))

(defun handle-focus-out (_event)
  "Accept a focus-out event; nothing needs doing when a frame loses the focus."
  (interactive "e")
  nil)

(defun handle-move-frame (event)
  "Accept a move-frame event; the frame's new position is already recorded."
  (interactive "e")
  (input--set-up-frame (car-safe (nth 1 event))))

;; A new frame is placed and given the focus before a person can drop
;; anything on it.
(defun input--set-up-frame (frame)
  "Make FRAME, when it is a live X frame, take drops from other programs."
  (when (and (framep frame) (frame-live-p frame))
    (select-set-up-frame-drops frame)))

(defvar mouse-wheel-buttons nil
  "Alist of (BUTTON . DIRECTION) for mouse buttons that turn a wheel.
DIRECTION is `wheel-up', `wheel-down', `wheel-left' or `wheel-right'; the
release of such a button is a wheel event and its press makes none.")

(defun help-form-show ()
  "Evaluate `help-form' and show a string it gives in \" *Char Help*\"."
  (let ((msg (eval help-form t)))
    (if (stringp msg)
        (save-current-buffer
          (set-buffer (get-buffer-create " *Char Help*"))
          (erase-buffer)
          (insert msg)))))

(defun vendor-specific-keysyms (_vendor)
  "The keys special to X servers of VENDOR, as an alist for `system-key-alist'.
None are known, so the value is nil."
  nil)

;;; input.ol ends here
