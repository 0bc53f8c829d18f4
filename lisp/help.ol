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

;;; Listing key bindings: `describe-buffer-bindings' calls this for each keymap.

(defun help--binding-text (definition transl)
  "How a listing shows DEFINITION; with TRANSL a key it translates to."
  (cond ((and transl (or (stringp definition) (vectorp definition))) (key-description definition))
        ((symbolp definition) (symbol-name definition))
        ((or (stringp definition) (vectorp definition)) "Keyboard Macro")
        ((eq (car-safe definition) 'menu-item)
         (let ((real (nth 2 definition)))
           (if (symbolp real) (symbol-name real) "[menu item]")))
        ((and (consp definition) (stringp (car definition)))
         (help--binding-text (cdr definition) transl))
        (t "[anonymous command]")))

(defun help--shadowing (key shadow)
  "The binding of KEY in the first map of SHADOW that binds it, or nil."
  (let ((found nil))
    (while (and shadow (not found))
      (let ((b (lookup-key (car shadow) key t)))
        (if (and b (not (numberp b))) (setq found b)))
      (setq shadow (cdr shadow)))
    found))

(defun help--describe-map-lines (keys map partial shadow no-menu transl mention-shadow)
  "Insert a line for each binding of MAP, reached by KEYS, that is not a
prefix; sorted by event."
  (map-keymap-sorted
   (lambda (event definition)
     (let* ((first (if (consp event) (car event) event))
            (key (vconcat keys (vector first)))
            (shadowed (and shadow (help--shadowing key shadow))))
       (unless (or (null definition) (keymapp definition)
                   (and no-menu (eq first 'menu-bar))
                   (and partial (symbolp definition)
                        (or (eq definition 'undefined) (get definition 'suppress-keymap)))
                   (and shadowed (not mention-shadow)))
         (progn
           (insert (key-description key))
           (when (and (consp event) (not (eq (car event) (cdr event))))
             (insert " .. " (key-description (vconcat keys (vector (cdr event))))))
           (indent-to 16 1)
           (insert (help--binding-text definition transl))
           (when shadowed
             (insert (if (symbolp shadowed)
                         (format "  (currently shadowed by `%s')" shadowed)
                       "  (currently shadowed)")))
           (insert "\n")))))
   map))

(defun help--describe-map-tree (startmap partial shadow prefix title no-menu transl
                                         always-title mention-shadow _buffer)
  "Insert the bindings of STARTMAP and its prefix maps under PREFIX, one
line each, below TITLE when anything is listed (or ALWAYS-TITLE).  With
PARTIAL, commands marked as of no interest are left out; keys bound in a
map of SHADOW are left out, or with MENTION-SHADOW marked as shadowed;
NO-MENU leaves out the menu bar; TRANSL lists translations to keys."
  (let ((listing
         (let ((out (get-buffer-create (generate-new-buffer-name " *bindings*"))))
           (unwind-protect
               (save-current-buffer
                 (set-buffer out)
                 (setq indent-tabs-mode nil)
                 (dolist (entry (accessible-keymaps startmap prefix))
                   (unless (and no-menu (> (length (car entry)) 0) (eq (aref (car entry) 0) 'menu-bar))
                     (help--describe-map-lines (car entry) (cdr entry) partial shadow no-menu
                                               transl mention-shadow)))
                 (buffer-string))
             (kill-buffer out)))))
    (when (or always-title (> (length listing) 0))
      (when title
        (insert title ":\n"
                (if transl "key             translation\n---             -----------\n"
                  "key             binding\n---             -------\n")))
      (insert listing "\n"))))

;;; Warnings

(defconst warning-level-texts
  '((:emergency . "Emergency") (:error . "Error") (:warning . "Warning") (:debug . "Debug"))
  "The word each warning level is shown with.")

(defun display-warning (type message &optional level buffer-name)
  "Show MESSAGE as a warning of TYPE (a symbol or a list of them) at LEVEL
(`:emergency', `:error', `:warning', the default, or `:debug'), in the
buffer BUFFER-NAME (default \"*Warnings*\"), and show that buffer.  In
batch mode the warning goes to standard error."
  (let* ((level (or level :warning))
         (kind (if (consp type) (car type) type))
         (text (format "%s (%s): %s\n" (or (cdr (assq level warning-level-texts)) "Warning")
                       kind message)))
    (if noninteractive
        (princ text #'external-debugging-output)
      (let ((buffer (get-buffer-create (or buffer-name "*Warnings*"))))
        (save-current-buffer
          (set-buffer buffer)
          (goto-char (point-max))
          (let ((inhibit-read-only t)) (insert text)))
        (display-buffer buffer)
        (message "%s" (substring text 0 -1))))
    nil))

(defvar delayed-warnings-hook '(display-delayed-warnings)
  "Run after a command when `delayed-warnings-list' holds warnings.")

(defun display-delayed-warnings ()
  "Show the warnings of `delayed-warnings-list', oldest first, and empty it."
  (dolist (warning (reverse delayed-warnings-list))
    (apply #'display-warning warning))
  (setq delayed-warnings-list nil))

;;; Questions code asks about itself

(defun interactive-p ()
  "Non-nil when the function that calls this was called as a command by
`call-interactively', and not from a keyboard macro."
  (and (not executing-kbd-macro)
       (let ((callers nil))
         ;; The frames above this one, innermost first, without the special
         ;; forms an interpreted caller runs its body in.
         (mapbacktrace (lambda (_evald func _args _flags)
                         (unless (and (symbolp func) (fboundp func)
                      (let ((f (indirect-function func)))
                        (and (subrp f) (eq (cdr (subr-arity f)) 'unevalled))))
                           (setq callers (cons func callers))))
                       #'interactive-p)
         ;; This function, its caller, and what called that.
         (setq callers (memq 'interactive-p (nreverse callers)))
         (and (memq (nth 2 callers) '(call-interactively funcall-interactively)) t))))

(defun custom-variable-p (variable)
  "Non-nil when VARIABLE is a variable a user may set: a bound symbol with a
standard value or a documentation string."
  (and (symbolp variable) (boundp variable)
       (or (get variable 'standard-value) (get variable 'custom-autoload)
           (get variable 'variable-documentation))
       t))

;;; help.ol ends here
