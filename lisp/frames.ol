;;; frames.ol --- the window manager's requests and the other special events  -*- lexical-binding: t -*-

;; The close button of a frame, switching frames and windows by the mouse
;; or the focus, suspending, and a binding for every special event the X
;; and terminal code delivers, so that none is ever taken for an unbound key.

(defun frames--others (frame)
  "The live frames besides FRAME that a person can see or bring back: no
tooltips, none of the initial terminal a session without one keeps."
  (let ((found nil))
    (dolist (f (frame-list))
      (unless (or (eq f frame) (frame-parameter f 'tooltip)
                  (equal (terminal-name (frame-terminal f)) "initial_terminal"))
        (push f found)))
    found))

(defun handle-delete-frame (event)
  "Delete the frame EVENT names, which the window manager asked to close.
For the last frame, leave as \\[save-buffers-kill-rerid] does, offering
to save changed buffers first."
  (interactive "e")
  (let ((frame (car (nth 1 event))))
    (when (frame-live-p frame)
      (if (frames--others frame)
          (delete-frame frame t)
        (save-buffers-kill-rerid)))))

(defun handle-select-window (event)
  "Select the window EVENT names, as the mouse moved into it."
  (interactive "^e")
  (let ((window (car (nth 1 event))))
    (when (and (window-live-p window)
               (not (and (window-minibuffer-p window) (= (minibuffer-depth) 0))))
      (unless (eq (window-frame window) (selected-frame))
        (select-frame-set-input-focus (window-frame window)))
      (select-window window))))

(defun suspend-frame ()
  "Stop the editor for now: on a terminal the shell takes over until it is
resumed; on X the frame is iconified."
  (interactive)
  (if (eq (framep (selected-frame)) 'x)
      (iconify-frame)
    (suspend-rerid)))

;;; Special events

;; Run as it arrives, whatever key sequence is being read.
(define-key special-event-map [preedit-text] #'ignore)

;; Read as key sequences of their own, so that the command loop runs them:
;; a person may bind a user signal or a drop to a command of their own.
(dolist (binding '((switch-frame . handle-switch-frame) (select-window . handle-select-window)
                   (sigusr1 . ignore) (sigusr2 . ignore) (drag-n-drop . select-handle-drop)
                   (mouse-movement . ignore) (scroll-bar-movement . ignore) (help-echo . ignore)
                   (touchscreen-begin . ignore) (touchscreen-update . ignore)
                   (touchscreen-end . ignore) (touch-end . ignore) (pinch . ignore)))
  (define-key global-map (vector (car binding)) (cdr binding)))

;;; frames.ol ends here
