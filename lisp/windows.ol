;;; windows.ol --- the Lisp the window code calls by name  -*- lexical-binding: t -*-

;; Showing a buffer in a window records the one it showed, killing a buffer
;; replaces it in its windows, temporary output is displayed, and frame
;; selection falls back on a frame's most recently used window.

(defun record-window-buffer (&optional window)
  "Put WINDOW's buffer, start and point at the front of its previous buffers."
  (let* ((window (or window (selected-window)))
         (buffer (window-buffer window))
         (prev (window-prev-buffers window)))
    (setq prev (delq (assq buffer prev) prev))
    (set-window-prev-buffers
     window
     (cons (list buffer
                 (set-marker (make-marker) (window-start window) buffer)
                 (set-marker (make-marker) (window-point window) buffer))
           prev))))

(defun replace-buffer-in-windows (&optional buffer-or-name)
  "Make every window showing BUFFER-OR-NAME show another buffer."
  (let ((buffer (if buffer-or-name (get-buffer buffer-or-name) (current-buffer))))
    (dolist (window (window-list-1 nil nil t))
      (when (eq (window-buffer window) buffer)
        (set-window-dedicated-p window nil)
        (set-window-buffer window (other-buffer buffer t))))))

(defun display-buffer (buffer-or-name &optional _action _frame)
  "Show BUFFER-OR-NAME in a window and return that window: one already
showing it, else another window that is not dedicated, else the selected one."
  (let* ((buffer (get-buffer buffer-or-name))
         (other (next-window))
         (window (or (get-buffer-window buffer)
                     (and (not (eq other (selected-window)))
                          (not (window-dedicated-p other))
                          other)
                     (selected-window))))
    (unless (eq (window-buffer window) buffer)
      (set-window-buffer window buffer))
    window))

(defun get-mru-window (&optional all-frames _dedicated _not-selected _no-other)
  "Return the live window of ALL-FRAMES, not a mini-window, used most recently."
  (let ((best nil) (best-time -1))
    (dolist (window (window-list-1 nil 'nomini all-frames))
      (when (> (window-use-time window) best-time)
        (setq best window best-time (window-use-time window))))
    best))

;;; windows.ol ends here
