;;; filecmds.ol --- writing the buffer under another name, inserting files, saving some  -*- lexical-binding: t -*-

;; The file commands of the keyboard and the File menu besides visiting and
;; saving: all save through `save-buffer'.

(defun filecmds--visit-name (file)
  "Make the current buffer visit FILE, renamed after it, as not yet saved there."
  (unlock-buffer)
  (setq buffer-file-name file
        buffer-file-truename nil
        buffer-backed-up nil
        buffer-auto-save-file-name nil
        default-directory (file-name-directory file))
  (set-visited-file-modtime 0)
  (unless (equal (buffer-name) (file-name-nondirectory file))
    (rename-buffer (file-name-nondirectory file) t))
  (set-buffer-modified-p t))

(defun write-file (filename)
  "Write the current buffer to FILENAME and visit it from then on; the
buffer is renamed after it.  A directory means the file of the same name
in it; an existing file is replaced only when confirmed."
  (interactive (list (read-file-name "Write file: ")))
  (let ((file (expand-file-name filename)))
    (when (file-directory-p file)
      (setq file (expand-file-name (file-name-nondirectory (or buffer-file-name (buffer-name))) file)))
    (when (and (file-exists-p file) (not (equal file buffer-file-name))
               (not (y-or-n-p (format "File %s exists; overwrite? " file))))
      (signal 'user-error (list "Not written")))
    (filecmds--visit-name file)
    (save-buffer)))

(defun insert-file (filename)
  "Insert the text of the file FILENAME after point; the mark goes after it."
  (interactive "*fInsert file: ")
  (let ((inserted (car (cdr (insert-file-contents (expand-file-name filename))))))
    (push-mark (+ (point) inserted) t)))

(defun save-some-buffers (&optional arg)
  "Offer to save each buffer that visits a file and has unsaved changes.
With ARG, save them all without asking."
  (interactive "P")
  (let ((buffers (files--modified-file-buffers)) (saved 0))
    (if (null buffers)
        (message "No files need saving")
      (dolist (buffer buffers)
        (when (or arg (y-or-n-p (format "Save file %s? " (buffer-file-name buffer))))
          (save-current-buffer
            (set-buffer buffer)
            (save-buffer))
          (setq saved (1+ saved))))
      (message "Saved %d of %d" saved (length buffers)))))

;;; filecmds.ol ends here
