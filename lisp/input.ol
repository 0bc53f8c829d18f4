;;; input.ol --- what the event reader calls by name  -*- lexical-binding: t -*-

;; The handlers of special events bound at start-up, and the display of
;; `help-form' when the help character is typed.

(defun ignore (&rest _arguments)
  "Ignore ARGUMENTS, do nothing, and return nil."
  (interactive)
  nil)

(defun thread-handle-event (event)
  "Signal the error that another thread sent the main thread in EVENT.
EVENT is (thread-event THREAD ERROR-SYMBOL DATA)."
  (interactive "e")
  (signal (nth 2 event) (nth 3 event)))

(defun help-form-show ()
  "Evaluate `help-form' and show a string it gives in \" *Char Help*\"."
  (let ((msg (eval help-form t)))
    (if (stringp msg)
        (save-current-buffer
          (set-buffer (get-buffer-create " *Char Help*"))
          (erase-buffer)
          (insert msg)))))

;;; input.ol ends here
