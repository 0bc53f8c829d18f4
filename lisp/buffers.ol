;;; buffers.ol --- the Lisp the buffer code calls by name  -*- lexical-binding: t -*-

;; Killing, renaming and choosing buffers call these, and the message log
;; puts its buffer in its mode.  Last, what a buffer's mode line shows
;; unless it says otherwise, and the settings whose change redisplay must
;; show.

(defun fundamental-mode ()
  "The major mode of no particular kind of text, the default one."
  (interactive)
  (kill-all-local-variables))

(defvar initial-major-mode 'fundamental-mode
  "The major mode of the *scratch* buffer.")

(defvar kill-buffer-hook nil "Run in a buffer that is about to be killed.")
(defvar temp-buffer-setup-hook nil "Run in a buffer made for temporary output, before the output.")
(defvar temp-buffer-show-hook nil "Run in a buffer of temporary output once it is shown.")

(defun get-scratch-buffer-create ()
  "Return the *scratch* buffer, making it with its major mode when there is none."
  (or (get-buffer "*scratch*")
      (let ((scratch (get-buffer-create "*scratch*")))
        (set-buffer-major-mode scratch)
        scratch)))

(defun kill-buffer--possibly-save (buffer)
  "Ask whether BUFFER, changed since its file was saved, is to be killed
all the same; nil keeps it."
  (yes-or-no-p (format "Buffer %s has unsaved changes; kill it anyway? " (buffer-name buffer))))

(defun uniquify--rename-buffer-advice (_newname &optional _unique)
  "Called after `rename-buffer'; names are not made unique by directory here."
  nil)

(defun rename-auto-save-file ()
  "Move the auto-save file of the current buffer, which visits no file and
was just renamed, to the name the new buffer name gives."
  (let ((old buffer-auto-save-file-name)
        (new (make-auto-save-file-name)))
    (unless (equal old new)
      (when (and old (file-exists-p old) (recent-auto-save-p))
        (rename-file old new t))
      (setq buffer-auto-save-file-name new))))

(defun delete-auto-save-file-if-necessary (&optional force)
  "Delete the current buffer's auto-save file when it holds nothing the
visited file lacks: when the buffer was auto-saved since its last save,
or FORCE.  Only when `delete-auto-save-files' is non-nil, and never the
visited file itself."
  (when (and buffer-auto-save-file-name delete-auto-save-files
             (not (equal buffer-auto-save-file-name buffer-file-name))
             (or force (recent-auto-save-p)))
    (condition-case nil (delete-file buffer-auto-save-file-name) (file-error nil))
    (set-buffer-auto-saved)))

(defun goto-char--read-natnum-interactive (prompt)
  "The interactive arguments of `goto-char': the numeric prefix argument when
one was given, else a position read with PROMPT."
  (if (and current-prefix-arg (not (consp current-prefix-arg)))
      (list (prefix-numeric-value current-prefix-arg))
    (list (read-from-minibuffer prompt nil nil t))))

;; Scans that honour `syntax-table' properties call this before reading
;; text past `syntax-propertize--done'; no mode sets properties lazily yet.
(defun internal--syntax-propertize (charpos)
  "Note that `syntax-table' properties are in place up to CHARPOS."
  (setq syntax-propertize--done charpos))

;; The comment scanners' defun-start search calls this; no cache yet.
(defun syntax-ppss (&optional pos)
  "The parse state at POS (default point) from the start of the accessible text."
  (let ((opoint (point)))
    (unwind-protect (parse-partial-sexp (point-min) (or pos opoint))
      (goto-char opoint))))

;;; The mode line

(defvar mode-line-modified '("%*%+")
  "The mode line's marks of a changed (\"**\") or read-only (\"%%\") buffer.")
(make-variable-buffer-local 'mode-line-modified)
(put 'mode-line-modified 'risky-local-variable t)

(defun mode-line--width (construct)
  "The columns CONSTRUCT takes in the mode line of the selected window."
  (string-width (format-mode-line construct)))

(defconst mode-line--where-width 18
  "The most columns \"   %p L%l\" takes: the line number is not counted
twice to measure it.")

(defun mode-line--fitting ()
  "The parts of the default mode line that fit the window it is made for:
the coding and end-of-line marks, the changed mark and the buffer's name,
then where point is and the major mode while there is room.  A name too
long for the rest is cut."
  (let* ((room (1- (window-total-width)))
         (front '("-%Z" mode-line-modified "  "))
         (mode '("   (" mode-name ")"))
         (front-width (mode-line--width front))
         (used (+ front-width (string-width (buffer-name))))
         (where (and (<= (+ used mode-line--where-width) room) "   %p L%l")))
    (when where (setq used (+ used mode-line--where-width)))
    (list front
          (list (- (max 4 (- room front-width))) "%b")
          (or where "")
          (if (<= (+ used (mode-line--width mode)) room) mode ""))))

;; The default mode line: made to fit its window, so never cut at the edge.
(set-default 'mode-line-format '((:eval (mode-line--fitting))))

(defun messages-buffer-mode ()
  "The major mode of the message log: read-only, and never shown as changed,
since what it holds is not meant to be saved."
  (kill-all-local-variables)
  (setq major-mode 'messages-buffer-mode mode-name "Messages")
  (setq buffer-read-only t)
  (setq mode-line-modified '("%%%%")))

;;; Settings the display shows

;; A change to one of these is shown by the next redisplay of the buffer.
(dolist (variable '(truncate-lines word-wrap line-spacing line-prefix wrap-prefix cursor-type
                    mode-line-format header-line-format tab-line-format fringe-indicator-alist
                    fringe-cursor-alist display-line-numbers display-line-numbers-width
                    display-line-numbers-current-absolute display-line-numbers-widen
                    display-line-numbers-offset display-line-numbers-major-tick
                    display-line-numbers-minor-tick display-fill-column-indicator
                    display-fill-column-indicator-column display-fill-column-indicator-character
                    indicate-empty-lines indicate-buffer-boundaries show-trailing-whitespace
                    selective-display selective-display-ellipses ctl-arrow tab-width
                    bidi-display-reordering bidi-paragraph-direction buffer-display-table
                    cursor-in-non-selected-windows nobreak-char-display))
  (add-variable-watcher variable #'set-buffer-redisplay))

;;; buffers.ol ends here
