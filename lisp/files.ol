;;; files.ol --- the file commands native code calls by name  -*- lexical-binding: t -*-

;; Making, deleting and copying directories and deleting files, over the
;; -internal primitives that do one system call each; renaming across file
;; systems and auto-saving call these.  Also the y-or-n question that asks
;; before a file is replaced, the name of a file's lock, and the file
;; formats (none known) that reading and writing consult.

(defun files--entries (directory)
  "The full names of DIRECTORY's entries other than \".\" and \"..\"."
  (let ((entries nil))
    (dolist (file (directory-files directory t nil t))
      (let ((base (file-name-nondirectory file)))
        (unless (or (equal base ".") (equal base ".."))
          (push file entries))))
    entries))

(defun files--make-directory-parents (dir)
  "Make DIR, a directory file name, and its missing parents; t when it existed."
  (if (file-directory-p dir)
      t
    (let ((parent (file-name-directory dir)))
      (if parent
          (let ((parent (directory-file-name parent)))
            (unless (equal parent dir)
              (files--make-directory-parents parent)))))
    (condition-case err
        (progn (make-directory-internal dir) nil)
      ;; Made meanwhile by someone else: that is as good.
      (file-already-exists
       (if (file-directory-p dir) t (signal (car err) (cdr err)))))))

(defun make-directory (dir &optional parents)
  "Create the directory DIR.
With PARENTS non-nil, create any missing parent directories too, and do
not signal when DIR already exists; then the value is non-nil when DIR
already existed."
  (let* ((dir (expand-file-name dir))
         (handler (find-file-name-handler dir 'make-directory)))
    (cond (handler (funcall handler 'make-directory dir parents))
          (parents (files--make-directory-parents (directory-file-name dir)))
          (t (make-directory-internal dir)))))

(defun delete-file (filename &optional trash)
  "Delete the file named FILENAME; a symbolic link is removed, not followed.
A file with other names goes on existing under them.  A missing file is
no error.  TRASH is accepted for callers that pass it; files are always
deleted outright."
  (let* ((filename (expand-file-name filename))
         (handler (find-file-name-handler filename 'delete-file)))
    (if handler
        (funcall handler 'delete-file filename trash)
      (delete-file-internal filename))))

(defun delete-directory (directory &optional recursive trash)
  "Delete the directory named DIRECTORY, which must be empty unless RECURSIVE.
With RECURSIVE, its contents go first: subdirectories recursively, and
symbolic links as links, never what they point to.  TRASH is accepted for
callers that pass it; directories are always deleted outright."
  (let* ((directory (directory-file-name (expand-file-name directory)))
         (handler (find-file-name-handler directory 'delete-directory)))
    (if handler
        (funcall handler 'delete-directory directory recursive trash)
      (if (and recursive (not (file-symlink-p directory)))
          (dolist (file (files--entries directory))
            (if (eq (car (file-attributes file)) t)
                (delete-directory file t)
              (delete-file-internal file))))
      (delete-directory-internal directory))))

(defun copy-directory (directory newname &optional keep-time parents copy-contents)
  "Copy DIRECTORY with its contents to NEWNAME.
When NEWNAME is a directory name (ending in a slash) the copy is made
inside it, unless COPY-CONTENTS is non-nil, which copies the contents of
DIRECTORY into NEWNAME itself.  KEEP-TIME non-nil gives the copies the
modification times of the originals; PARENTS non-nil makes missing
parents of NEWNAME.  Symbolic links are copied as links."
  (let ((handler (or (find-file-name-handler directory 'copy-directory)
                     (find-file-name-handler newname 'copy-directory))))
    (if handler
        (funcall handler 'copy-directory directory newname keep-time parents copy-contents)
      (setq directory (directory-file-name (expand-file-name directory)))
      (if (and (directory-name-p newname) (not copy-contents))
          (setq newname (expand-file-name (file-name-nondirectory directory) newname)))
      (setq newname (directory-file-name (expand-file-name newname)))
      (unless (file-directory-p newname)
        (make-directory newname parents))
      (dolist (file (files--entries directory))
        (let ((target (expand-file-name (file-name-nondirectory file) newname))
              (type (car (file-attributes file))))
          (cond ((stringp type) (make-symbolic-link type target t))
                ((eq type t) (copy-directory file target keep-time parents))
                (t (copy-file file target t keep-time nil t)))))
      (set-file-modes newname (file-modes directory))
      (if keep-time
          (set-file-times newname (nth 5 (file-attributes directory))))
      nil)))

(defun y-or-n-p (prompt)
  "Ask the user the question PROMPT, to be answered y or n; t for y.
The answer is read in the minibuffer; anything else asks again."
  (let ((question (concat prompt "(y or n) "))
        (answer nil))
    (while (not (or (equal answer "y") (equal answer "n")))
      (setq answer (downcase (read-from-minibuffer question)))
      (setq question (concat "Type y for yes or n for no.  " prompt "(y or n) ")))
    (equal answer "y")))

(defun make-lock-file-name (filename)
  "The lock file of FILENAME: \".#\" and its name, in its directory."
  (concat (file-name-directory filename) ".#" (file-name-nondirectory filename)))

;; No file formats are known: reading decodes nothing and writing adds no
;; annotations, so the hooks after them run on the text as it is.
(defun format-decode (_format length &optional _visit-flag)
  "Decode the LENGTH characters just inserted from file formats; none are
known, so the text is left alone.  Return LENGTH."
  length)

(defun format-annotate-function (_format _from _to _orig-buf _format-count)
  "The annotations that write FORMAT; none are known, so nil."
  nil)

;;; Visiting files

(defun files--chase-links (filename)
  "FILENAME expanded, with symbolic links at its end followed to what they name.
A chain longer than forty links is taken to loop, and its last name kept."
  (let ((name (expand-file-name filename))
        (count 0)
        (target nil))
    (while (and (< count 40) (setq target (file-symlink-p name)))
      (setq name (expand-file-name target (file-name-directory name))
            count (1+ count)))
    name))

(defun make-auto-save-file-name ()
  "The auto-save file of the current buffer: \"#NAME#\" beside its file."
  (let ((file (or buffer-file-name (expand-file-name (buffer-name)))))
    (concat (file-name-directory file) "#" (file-name-nondirectory file) "#")))

(defun after-insert-file-set-coding (_inserted &optional visit)
  "After a visiting insertion, keep the coding system it decoded with, so
that saving writes the file back in it.  The inserted count stays."
  (when (and visit last-coding-system-used)
    (setq buffer-file-coding-system last-coding-system-used))
  nil)

(defun find-buffer-visiting (filename)
  "The live buffer visiting FILENAME, by its name or by what it resolves to."
  (let ((filename (expand-file-name filename)))
    (or (get-file-buffer filename)
        (get-truename-buffer (files--chase-links filename)))))

(defun find-file-noselect (filename &optional _nowarn _rawfile _wildcards)
  "A buffer visiting FILENAME: the one already visiting it, else a new one
named after the file (with \"<2>\" and so on when that name is taken)
holding its text, or empty when there is no such file yet."
  (let ((filename (expand-file-name filename)))
    (when (file-directory-p filename)
      (signal 'file-error (list "Cannot visit a directory" filename)))
    (or (find-buffer-visiting filename)
        (let ((buffer (get-buffer-create
                       (generate-new-buffer-name (file-name-nondirectory filename)))))
          (save-current-buffer
            (set-buffer buffer)
            (setq default-directory (file-name-directory filename))
            (condition-case nil
                (insert-file-contents filename t)
              ;; A new file: the buffer visits it all the same.
              (file-missing (setq buffer-file-name filename)))
            (setq buffer-file-truename (files--chase-links filename))
            (setq buffer-auto-save-file-name (make-auto-save-file-name))
            (goto-char (point-min)))
          buffer))))

(defun find-file (filename &optional _wildcards)
  "Visit FILENAME in the selected window, reading it when no buffer has it."
  (interactive (list (read-file-name "Find file: ")))
  (switch-to-buffer (find-file-noselect filename)))

;;; Locks and changed files

(put 'file-locked 'error-conditions '(file-locked file-error error))
(put 'file-locked 'error-message "File is locked")
(put 'file-supersession 'error-conditions '(file-supersession file-error error))
(put 'file-supersession 'error-message "File changed on disk")

(defun ask-user-about-lock (file opponent)
  "Ask what to do about FILE, which OPPONENT has locked.
s takes the lock (t), p edits without it (nil), q signals `file-locked'."
  (let* ((prompt (format "%s is locked by %s; s, p or q? " (file-name-nondirectory file) opponent))
         (question prompt)
         (answer nil))
    (while (not (member answer '("s" "p" "q")))
      (setq answer (downcase (read-from-minibuffer question)))
      (setq question (concat "s steals the lock, p edits anyway, q quits.  " prompt)))
    (cond ((equal answer "s") t)
          ((equal answer "p") nil)
          (t (signal 'file-locked (list file opponent))))))

(defun userlock--ask-user-about-supersession-threat (file)
  "FILE changed on disk since it was read: ask before the buffer is changed,
and signal `file-supersession' when the answer is no."
  (unless (y-or-n-p (format "%s changed on disk; edit the buffer anyway? "
                            (file-name-nondirectory file)))
    (signal 'file-supersession (list "File changed on disk" file))))

(defun userlock--handle-unlock-error (error)
  "Report ERROR, a failure to remove a lock, without stopping."
  (message "%s" (error-message-string error)))

;;; Saving

(defun files--backup (file real in-place)
  "Keep the old contents of FILE, whose data is REAL's, in FILE~.
The old file stays where it is: FILE~ is a hard link to it when REAL will
be replaced (not IN-PLACE) and a link can be made, otherwise a copy, which
is flushed to disk when REAL is then to be overwritten."
  (let ((backup (concat file "~")))
    (unless (and (not in-place)
                 (condition-case nil (progn (add-name-to-file real backup t) t)
                   (file-error nil)))
      (copy-file real backup t t nil t)
      (when in-place (unix-sync)))))

(defun files--write-replacing (file real modes lock)
  "Write the buffer to a new file beside REAL and rename it over REAL;
the buffer visits FILE, and LOCK is the name its lock is taken on.
MODES, when non-nil, are given to the new file.  The write is announced
only once REAL holds the new text."
  (let ((temp (make-temp-file-internal
               (concat (file-name-directory real) "." (file-name-nondirectory real) "-")
               nil ".new" nil)))
    (condition-case err
        (progn
          (let ((write-region-inhibit-fsync nil)
                (inhibit-message t)
                (message-log-max nil))
            (write-region nil nil temp nil file lock))
          (when modes (set-file-modes temp modes))
          (rename-file temp real t)
          (unless noninteractive (message "Wrote %s" file)))
      (error (delete-file temp)
             (signal (car err) (cdr err))))))

(defun files--save (file)
  "Save the buffer's whole text in FILE, never leaving FILE cut short.
The buffer is left visiting FILE.  On an error the file and the buffer's
record of it are as they were, and the error is signalled."
  (let* ((real (files--chase-links file))
         (attributes (file-attributes real))
         (modes (and attributes (file-modes real)))
         (shared (and attributes (> (nth 1 attributes) 1)))
         ;; The lock the buffer took at its first change, which the write
         ;; takes over and drops.
         (lock (or buffer-file-truename real))
         (modtime (visited-file-modtime)))
    (condition-case err
        (progn
          (when (and attributes (not buffer-backed-up))
            (files--backup file real shared)
            (setq buffer-backed-up t))
          (cond ((not attributes)
                 (let ((write-region-inhibit-fsync nil))
                   (write-region nil nil file nil t lock)))
                ;; Other names share the data: only writing it in place keeps them.
                (shared
                 (let ((write-region-inhibit-fsync nil))
                   (write-region nil nil real nil file lock)))
                (t (files--write-replacing file real modes lock))))
      (error
       ;; The failed write recorded its target's time and dropped the lock.
       (set-visited-file-modtime modtime)
       (lock-buffer)
       (signal (car err) (cdr err))))))

(defun save-buffer (&optional _arg)
  "Save the current buffer in its file when it has changes."
  (interactive "p")
  (if (not (buffer-modified-p))
      (message "No changes need saving")
    (unless buffer-file-name
      (setq buffer-file-name (expand-file-name (read-file-name "Save in file: ")))
      (setq buffer-file-truename (files--chase-links buffer-file-name)))
    (files--save buffer-file-name)
    (setq buffer-file-truename (files--chase-links buffer-file-name))
    (unless buffer-auto-save-file-name
      (setq buffer-auto-save-file-name (make-auto-save-file-name))))
  nil)

(defun files--modified-file-buffers ()
  "The live buffers that visit a file and have unsaved changes."
  (let ((found nil))
    (dolist (buffer (buffer-list))
      (when (and (buffer-file-name buffer) (buffer-modified-p buffer))
        (push buffer found)))
    (nreverse found)))

(defun save-buffers-kill-rerid (&optional _arg)
  "Offer to save each changed file buffer, then leave rerid.
When changes are left unsaved, ask once more before leaving."
  (interactive "P")
  (dolist (buffer (files--modified-file-buffers))
    (when (y-or-n-p (format "Save file %s? " (buffer-file-name buffer)))
      (save-current-buffer
        (set-buffer buffer)
        (save-buffer))))
  (when (or (null (files--modified-file-buffers))
            (yes-or-no-p "Some changes are not saved; leave anyway? "))
    (kill-rerid)))


(provide 'files)

;;; files.ol ends here

(defun file-remote-p (file &optional identification connected)
  "Non-nil when FILE names a file on another machine.
Only a file name handler can tell: the value is what the handler for FILE
answers (IDENTIFICATION and CONNECTED are passed on to it), and nil when
no handler serves FILE."
  (let ((handler (find-file-name-handler file 'file-remote-p)))
    (if handler
        (funcall handler 'file-remote-p file identification connected))))
