;;; buffers.ol --- the Lisp the buffer code calls by name  -*- lexical-binding: t -*-

;; Killing, renaming and choosing buffers call these.  The auto-save ones
;; do nothing while there is no auto-saving.  Last, what a buffer's mode
;; line shows unless it says otherwise.

(defun fundamental-mode ()
  "The major mode of no particular kind of text, the default one."
  (interactive)
  (kill-all-local-variables))

(defun get-scratch-buffer-create ()
  "Return the *scratch* buffer, making it with its major mode when there is none."
  (or (get-buffer "*scratch*")
      (let ((scratch (get-buffer-create "*scratch*")))
        (set-buffer-major-mode scratch)
        scratch)))

(defun uniquify--rename-buffer-advice (_newname &optional _unique)
  "Called after `rename-buffer'; names are not made unique by directory here."
  nil)

(defun rename-auto-save-file ()
  "Called when a buffer visiting no file is renamed; nothing is auto-saved yet."
  nil)

(defun delete-auto-save-file-if-necessary (&optional _force)
  "Called when a killed buffer's auto-save file is to go; nothing is auto-saved yet."
  nil)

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

;; Whether the buffer changed, its name, where point is and the major
;; mode; dashes fill the rest of a text terminal's line.
(set-default 'mode-line-format
             '("-%*%+ " "%b" "   %p L%l" "   (" mode-name ") " "%-"))

;;; buffers.ol ends here
