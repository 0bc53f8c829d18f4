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
      (setq question (concat "Please answer y or n.  " prompt "(y or n) ")))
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

(provide 'files)

;;; files.ol ends here
