;;; minibuffer.ol --- the Lisp the minibuffer code calls by name  -*- lexical-binding: t -*-

;; Reading from the minibuffer puts its buffers in their modes, records
;; answers in history lists, stacks the minibuffers a window shows, and
;; leaves through the quit of one or more levels.

(defvar minibuffer-history nil "The history list of minibuffer reads that name no other.")

(defun minibuffer-mode ()
  "The major mode of an active minibuffer."
  (kill-all-local-variables)
  (setq major-mode 'minibuffer-mode mode-name "Minibuffer"))

(defun minibuffer-inactive-mode ()
  "The major mode of the minibuffer while none is active."
  (kill-all-local-variables)
  (setq major-mode 'minibuffer-inactive-mode mode-name "InactiveMinibuffer"))

(defun push-window-buffer-onto-prev (&optional window)
  "Put WINDOW's buffer, start and point at the front of its previous buffers."
  (record-window-buffer window))

(defun select-frame-set-input-focus (frame &optional norecord)
  "Make FRAME the selected frame and raise it, so that input goes to it."
  (select-frame frame norecord)
  (raise-frame frame))

(defun format-prompt (prompt default &rest format-args)
  "PROMPT formatted with FORMAT-ARGS, the DEFAULT shown when non-nil, and \": \"."
  (concat (if format-args (apply #'format prompt format-args) prompt)
          (if (and default (not (equal default "")))
              (format " (default %s)" (if (consp default) (car default) default)))
          ": "))

(defun minibuffer-quit-recursive-edit (&optional levels)
  "Quit LEVELS minibuffer levels (one when nil), from the innermost out."
  (throw 'exit (lambda ()
                 (if (and levels (> levels 1))
                     (minibuffer-quit-recursive-edit (1- levels))
                   (signal 'minibuffer-quit nil)))))

(defun completing-read-default (prompt collection &optional predicate require-match
                                       initial-input hist def inherit-input-method)
  "Read in the minibuffer with COLLECTION and PREDICATE as the completion
table, returning DEF (or its first element) for an empty answer."
  (let* ((minibuffer-completion-table collection)
         (minibuffer-completion-predicate predicate)
         (minibuffer-completion-confirm (if (eq require-match t) nil require-match))
         (result (read-from-minibuffer prompt initial-input minibuffer-local-completion-map
                                      nil hist def inherit-input-method)))
    (if (and (equal result "") def)
        (if (consp def) (car def) def)
      result)))

(defvar completing-read-function #'completing-read-default
  "What `completing-read' calls, with all its arguments, to read the answer.")

;;; The keys of a minibuffer read

(defun exit-minibuffer ()
  "End the minibuffer read, its text being the answer."
  (interactive)
  (throw 'exit nil))

(defun minibuffer-complete ()
  "Complete the minibuffer's text as far as the completion table allows."
  (interactive)
  (let* ((contents (minibuffer-contents))
         (result (try-completion contents minibuffer-completion-table
                                 minibuffer-completion-predicate)))
    (cond ((null result) (message "Nothing matches"))
          ((eq result t) (message "That is the only completion"))
          ((not (equal result contents))
           (delete-region (minibuffer-prompt-end) (point-max))
           (insert result))
          (t (message "%s"
                      (mapconcat #'identity
                                 (all-completions contents minibuffer-completion-table
                                                  minibuffer-completion-predicate)
                                 " "))))))

(define-key minibuffer-local-map "\r" #'exit-minibuffer)
(define-key minibuffer-local-map "\n" #'exit-minibuffer)
(define-key minibuffer-local-map "\C-g" #'abort-recursive-edit)

(defvar minibuffer-local-completion-map
  (let ((map (make-sparse-keymap)))
    (set-keymap-parent map minibuffer-local-map)
    (define-key map "\t" #'minibuffer-complete)
    map)
  "The keymap of a minibuffer read with completion.")

(defun read-file-name--table (string predicate action)
  "Complete STRING, a file name, against the files of its directory.
ACTION nil completes, t lists the completions, `lambda' tests a name."
  (let ((dir (or (file-name-directory string) default-directory))
        (name (file-name-nondirectory string)))
    (cond ((eq action 'lambda) (file-exists-p string))
          ((eq action t)
           (let ((all (file-name-all-completions name dir)))
             (if predicate
                 (let ((kept nil))
                   (dolist (f all) (when (funcall predicate f) (push f kept)))
                   (nreverse kept))
               all)))
          ((null action)
           (let ((found (file-name-completion name dir predicate)))
             (if (stringp found) (concat (file-name-directory string) found) found)))
          (t nil))))

(defun read-file-name (prompt &optional dir default-filename mustmatch initial predicate)
  "Read a file name in the minibuffer with PROMPT, completing over the files
of DIR (default `default-directory'), where the read starts.  An empty
answer gives DEFAULT-FILENAME, else the visited file.  The value is the
expanded name."
  (let* ((dir (file-name-as-directory (expand-file-name (or dir default-directory))))
         (default (or default-filename buffer-file-name))
         (answer (completing-read prompt #'read-file-name--table predicate mustmatch
                                  (concat dir (or initial "")) 'file-name-history)))
    (if (and default (member answer (list "" dir)))
        (expand-file-name default)
      (expand-file-name answer))))

;;; minibuffer.ol ends here
