;;; files.ol --- the file commands native code calls by name  -*- lexical-binding: t -*-

;; Making, deleting and copying directories and deleting files, over the
;; -internal primitives that do one system call each; renaming across file
;; systems and auto-saving call these.  Also the name of a file's lock, and
;; the file formats (none known) that reading and writing consult.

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

;;; File names

(defun substitute-env-in-file-name (filename)
  "FILENAME with each $NAME or ${NAME} replaced by the value of the
environment variable NAME and each $$ by one $.  A NAME that is not set
is left as it stands."
  (let ((parts nil) (start 0) (i 0) (n (length filename)))
    (while (< i n)
      (if (not (eq (aref filename i) ?$))
          (setq i (1+ i))
        (let* ((braced (and (< (1+ i) n) (eq (aref filename (1+ i)) ?{)))
               (name-start (+ i (if braced 2 1)))
               (name-end name-start))
          (if (and (< (1+ i) n) (eq (aref filename (1+ i)) ?$))
              (setq parts (cons "$" (cons (substring filename start i) parts))
                    i (+ i 2) start i)
            (if braced
                (while (and (< name-end n) (not (eq (aref filename name-end) ?})))
                  (setq name-end (1+ name-end)))
              (while (and (< name-end n)
                          (let ((c (aref filename name-end)))
                            (or (and (>= c ?a) (<= c ?z)) (and (>= c ?A) (<= c ?Z))
                                (and (>= c ?0) (<= c ?9)) (eq c ?_))))
                (setq name-end (1+ name-end))))
            (let* ((closed (or (not braced) (< name-end n)))
                   (value (and closed (> name-end name-start)
                               (getenv-internal (substring filename name-start name-end))))
                   (end (if braced (1+ name-end) name-end)))
              (if (null value)
                  (setq i (max (1+ i) (min end n)))
                (setq parts (cons value (cons (substring filename start i) parts))
                      i end start end)))))))
    (if (null parts)
        filename
      (apply #'concat (nreverse (cons (substring filename start) parts))))))

(defun string-replace (from-string to-string in-string)
  "IN-STRING with every occurrence of FROM-STRING, from the left and not
overlapping, replaced by TO-STRING; the matching is literal."
  (when (equal from-string "")
    (signal 'wrong-length-argument (list from-string)))
  (let ((parts nil) (start 0) (found nil))
    (while (setq found (string-search from-string in-string start))
      (setq parts (cons to-string (cons (substring in-string start found) parts))
            start (+ found (length from-string))))
    (if (null parts)
        in-string
      (apply #'concat (nreverse (cons (substring in-string start) parts))))))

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

(defun files--write-protected-p (file)
  "Non-nil when FILE cannot be written by this user, or, existing, has no
write permission for anyone (which the superuser could override)."
  (or (not (file-writable-p file))
      (let ((modes (file-modes file)))
        (and modes (= 0 (logand modes #o222))))))

(defun find-file--new-buffer (filename nowarn)
  "A new buffer visiting FILENAME, holding its text when it exists.
Unless NOWARN, say when the file is new and when its auto-save file holds
newer text."
  (let ((buffer (get-buffer-create
                 (generate-new-buffer-name (file-name-nondirectory filename)))))
    (save-current-buffer
      (set-buffer buffer)
      (setq default-directory (file-name-directory filename))
      (condition-case nil
          (insert-file-contents filename t)
        ;; A new file: the buffer visits it all the same.
        (file-missing
         (setq buffer-file-name filename)
         (unless (or nowarn noninteractive) (message "(New file)"))))
      (setq buffer-file-truename (files--chase-links filename))
      (setq buffer-auto-save-file-name (make-auto-save-file-name))
      ;; A file this user cannot write, or that nobody may, is shown
      ;; read-only, so that changing it is a decision (C-x C-q) and saving
      ;; it asks again.
      (setq buffer-read-only (files--write-protected-p filename))
      (unless nowarn (files--report-newer-auto-save))
      (goto-char (point-min)))
    buffer))

(defun files--auto-save-newer-p ()
  "Non-nil when the current buffer's auto-save file exists and is newer
than its visited file (or the visited file is missing)."
  (and buffer-auto-save-file-name buffer-file-name
       (file-exists-p buffer-auto-save-file-name)
       (not (string-equal buffer-auto-save-file-name buffer-file-name))
       (or (not (file-exists-p buffer-file-name))
           (file-newer-than-file-p buffer-auto-save-file-name buffer-file-name))))

(defun files--report-newer-auto-save ()
  "Say so when the auto-save file of the buffer just visited is newer."
  (when (files--auto-save-newer-p)
    (message "%s has newer auto-saved text; M-x recover-this-file restores it"
             (file-name-nondirectory buffer-file-name))
    (files--pause)))

(defun files--pause ()
  "Let a message be read before the next one takes its place: a second, or
until a key is typed, which is then read as usual.  Nothing in batch mode."
  (unless noninteractive
    (redisplay)
    (let ((event (read-event nil nil 1)))
      (when event (setq unread-command-events (cons event unread-command-events))))))

(defun find-file-noselect (filename &optional nowarn _rawfile _wildcards)
  "A buffer visiting FILENAME: the one already visiting it, else a new one
named after the file (with \"<2>\" and so on when that name is taken)
holding its text, or empty when there is no such file yet.  NOWARN
non-nil visits without the messages about a new file or newer auto-saved
text."
  (let ((filename (expand-file-name filename)))
    (cond ((file-directory-p filename)
           (signal 'file-error (list "Cannot visit a directory" filename)))
          ((directory-name-p filename)
           (signal 'file-error (list "Not a file name, it ends in a slash" filename))))
    (or (find-buffer-visiting filename)
        (find-file--new-buffer filename nowarn))))

(defun find-file (filename &optional _wildcards)
  "Visit FILENAME in the selected window, reading it when no buffer has it."
  (interactive (list (read-file-name "Find file: ")))
  (switch-to-buffer (find-file-noselect filename)))

(defun recover-this-file ()
  "Put the text of the current buffer's auto-save file in place of the
buffer's, after asking.  The buffer goes on visiting its file and is
marked changed, so that the recovered text is saved only when asked."
  (interactive)
  (let ((autosave buffer-auto-save-file-name))
    (unless (and buffer-file-name autosave (file-exists-p autosave))
      (signal 'error (list (format "No auto-saved text for %s" (buffer-name)))))
    (when (y-or-n-p (format "Recover the text auto-saved in %s? " autosave))
      (let ((inhibit-read-only t)
            (coding-system-for-read 'auto-save-coding))
        (erase-buffer)
        (insert-file-contents autosave nil nil nil t))
      (set-buffer-modified-p t)
      ;; The buffer holds what the auto-save file does.
      (set-buffer-auto-saved)
      (goto-char (point-min))
      (message "Recovered the auto-saved text; C-x C-s writes it to %s" buffer-file-name))))

(defun read-only-mode (&optional arg)
  "Toggle whether the current buffer is read-only; with a positive ARG make
it read-only, with zero or a negative one writable."
  (interactive "P")
  (setq buffer-read-only (if arg (> (prefix-numeric-value arg) 0) (not buffer-read-only)))
  (force-mode-line-update)
  (message (if buffer-read-only "The buffer is read-only now" "The buffer can be changed now")))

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

(defun files--temp-beside (file suffix)
  "Make a new empty file beside FILE, named after it and ending in SUFFIX; its name."
  (make-temp-file-internal
   (concat (file-name-directory file) "." (file-name-nondirectory file) "-") nil suffix nil))

(defun files--backup (file real in-place)
  "Keep the old contents of FILE, whose data is REAL's, in FILE~.
The old file stays where it is: FILE~ is a hard link to it when REAL will
be replaced (not IN-PLACE) and a link can be made, otherwise a copy, which
is flushed to disk when REAL is then to be overwritten.  Either is made
under a temporary name and renamed to FILE~ only when complete, so that a
failure leaves an older FILE~ as it was."
  (let ((backup (concat file "~"))
        (temp (files--temp-beside file "~")))
    (condition-case err
        (progn
          (unless (and (not in-place)
                       (condition-case nil (progn (add-name-to-file real temp t) t)
                         (file-error nil)))
            (copy-file real temp t t nil t)
            (when in-place (unix-sync)))
          (rename-file temp backup t))
      (error (delete-file temp)
             (signal (car err) (cdr err))))))

(defun files--write-replacing (file real modes lock)
  "Write the buffer to a new file beside REAL and rename it over REAL;
the buffer visits FILE, and LOCK is the name its lock is taken on.
MODES, when non-nil, are given to the new file."
  (let ((temp (files--temp-beside real ".new")))
    (condition-case err
        (progn
          (let ((write-region-inhibit-fsync nil)
                (inhibit-message t)
                (message-log-max nil))
            (write-region nil nil temp nil file lock))
          (when modes (set-file-modes temp modes))
          (rename-file temp real t))
      (error (delete-file temp)
             (signal (car err) (cdr err))))))

(defun files--write-in-place (file real lock)
  "Overwrite REAL with the buffer's text; the buffer visits FILE."
  (let ((write-region-inhibit-fsync nil)
        (inhibit-message t)
        (message-log-max nil))
    (write-region nil nil real nil file lock)))

(defun files--failure (what file err)
  "Signal a `file-error' saying WHAT went wrong with FILE, for the error ERR."
  (signal 'file-error
          (list what
                (if (and (eq (car err) 'file-error) (stringp (nth 2 err))) (nth 2 err)
                  (error-message-string err))
                file)))

(defun files--save (file)
  "Save the buffer's whole text in FILE, never leaving FILE cut short.
The buffer is left visiting FILE.  On an error the file and the buffer's
record of it are as they were, and a `file-error' naming FILE is signalled."
  (let* ((real (files--chase-links file))
         (attributes (file-attributes real))
         (modes (and attributes (file-modes real)))
         (shared (and attributes (> (nth 1 attributes) 1)))
         ;; No new file can be made in a directory this user cannot write:
         ;; a file there is written in place, without a backup.
         (dir-writable (file-writable-p (directory-file-name (file-name-directory real))))
         ;; The lock the buffer took at its first change, which the write
         ;; takes over and drops.
         (lock (or buffer-file-truename real))
         (modtime (visited-file-modtime))
         (stage "Cannot back up, so not saved"))
    (condition-case err
        (progn
          (when (and attributes dir-writable (not buffer-backed-up))
            (files--backup file real shared)
            (setq buffer-backed-up t))
          (setq stage "Cannot write")
          ;; A new file is written where it goes; other names sharing the
          ;; data are kept only by writing it in place.
          (cond ((or (not attributes) shared (not dir-writable))
                 (files--write-in-place file real lock))
                (t (files--write-replacing file real modes lock)))
          (unless noninteractive (message "Wrote %s" file)))
      (error
       ;; The failed write recorded its target's time and dropped the lock.
       (set-visited-file-modtime modtime)
       (lock-buffer)
       (files--failure stage file err)))))

(defun files--save-confirmed-p (file)
  "Ask before FILE is written over when that may lose something: when it
changed on disk since it was read or saved (then, on a yes, the buffer
takes the file's present time, so that writing does not ask again), and
when it is write-protected."
  (and (or (not (file-exists-p file))
           (verify-visited-file-modtime)
           (and (y-or-n-p (format "%s changed on disk since it was read; save over it? "
                                  (file-name-nondirectory file)))
                (progn (set-visited-file-modtime) t)))
       (or (not (file-exists-p file))
           (not (files--write-protected-p file))
           (y-or-n-p (format "%s is write-protected; try to save anyway? "
                             (file-name-nondirectory file))))))

(defun save-buffer (&optional _arg)
  "Save the current buffer in its file when it has changes.
When the file changed on disk since it was read, or is write-protected,
ask first; a no leaves the file as it is."
  (interactive "p")
  (if (not (buffer-modified-p))
      (message "No changes need saving")
    (unless buffer-file-name
      (setq buffer-file-name (expand-file-name (read-file-name "Save in file: ")))
      (setq buffer-file-truename (files--chase-links buffer-file-name)))
    (let ((recorded (visited-file-modtime)))
      (if (not (condition-case err (files--save-confirmed-p buffer-file-name)
                 (quit (set-visited-file-modtime recorded) (signal (car err) (cdr err)))))
          (progn (set-visited-file-modtime recorded)
                 (message "Not saved"))
        (let ((auto-saved (recent-auto-save-p)))
          (condition-case err
              (files--save buffer-file-name)
            (error (set-visited-file-modtime recorded)
                   (signal (car err) (cdr err))))
          (setq buffer-file-truename (files--chase-links buffer-file-name))
          (delete-auto-save-file-if-necessary auto-saved)
          (unless buffer-auto-save-file-name
            (setq buffer-auto-save-file-name (make-auto-save-file-name)))))))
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
