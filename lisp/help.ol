;;; help.ol --- what the documentation code calls by name  -*- lexical-binding: t -*-

;; `documentation' asks `function-documentation' for the documentation a
;; function carries, then fetches it from the documentation-string file
;; when it is a reference there.

(defun function-documentation (function)
  "Return the documentation FUNCTION carries, as it is stored.
A closure keeps it in its documentation slot; a primitive has its place in
the documentation-string file.  The value is a string, a reference into
that file, or nil when there is none."
  (if (closurep function)
      (condition-case nil (aref function 4) (args-out-of-range nil))
    (let ((doc (internal-subr-documentation function)))
      (if (eq doc t) nil doc))))

;; Help and menu texts name commands as \\[COMMAND]; \\= takes the next
;; character as it stands.
(defun substitute-command-keys (string &optional _no-face _include-menus)
  "Return STRING with each \\\\[COMMAND] replaced by a key that runs COMMAND.
A command with no key shows as \"M-x COMMAND\".  \\\\= puts the character
after it in the result as it stands.  Other text is copied unchanged."
  (if (not (stringp string))
      string
    (let ((i 0) (n (length string)) (parts nil) (end nil))
      (while (< i n)
        (let ((c (aref string i)))
          (cond
           ((and (eq c ?\\) (< (1+ i) n) (eq (aref string (1+ i)) ?=) (< (+ i 2) n))
            (setq parts (cons (substring string (+ i 2) (+ i 3)) parts) i (+ i 3)))
           ((and (eq c ?\\) (< (1+ i) n) (eq (aref string (1+ i)) ?\[)
                 (let ((j (+ i 2)))
                   ;; Found by hand: callers' match data stays as it was.
                   (while (and (< j n) (not (eq (aref string j) ?\]))) (setq j (1+ j)))
                   (and (< j n) (setq end j))))
            (let* ((command (intern (substring string (+ i 2) end)))
                   (keys (where-is-internal command nil t)))
              (setq parts (cons (if keys (key-description keys)
                                  (concat "M-x " (symbol-name command)))
                                parts)
                    i (1+ end))))
           (t (setq parts (cons (char-to-string c) parts) i (1+ i))))))
      (apply #'concat (nreverse parts)))))

;; Help shown for the mouse goes through this first; the shipped library
;; adds nothing to it.
(defun mouse-fixup-help-message (message)
  "Return MESSAGE, the help text about to be shown for the mouse."
  message)

;;; help.ol ends here
