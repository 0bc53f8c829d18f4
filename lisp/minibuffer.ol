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

;; The default answer of the completing read in progress, which a
;; must-match read accepts for an empty answer.
(defvar minibuffer--default nil)

(defun completing-read-default (prompt collection &optional predicate require-match
                                       initial-input hist def inherit-input-method)
  "Read in the minibuffer with COLLECTION and PREDICATE as the completion
table, returning DEF (or its first element) for an empty answer.  With
REQUIRE-MATCH non-nil, RET accepts only a completion (or an empty answer
when DEF is given)."
  (let* ((minibuffer-completion-table collection)
         (minibuffer-completion-predicate predicate)
         (minibuffer-completion-confirm (if (eq require-match t) nil require-match))
         (minibuffer--default def)
         (result (read-from-minibuffer prompt initial-input
                                      (if require-match minibuffer-local-must-match-map
                                        minibuffer-local-completion-map)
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

(defun minibuffer-message (format-string &rest args)
  "Show the formatted message after the minibuffer's text for two seconds,
or until the next key, which is then read as usual."
  (let ((text (apply #'format format-string args)))
    (if (not (minibufferp))
        (message "%s" text)
      (let ((end (point-max)) (modified (buffer-modified-p)))
        (save-excursion
          (goto-char end)
          (insert text))
        (unwind-protect
            ;; C-g too is read as a key here, and then does what it does
            ;; in the minibuffer.
            (let* ((inhibit-quit t)
                   (event (read-event nil nil 2)))
              (when event (setq unread-command-events (cons event unread-command-events))))
          (let ((inhibit-read-only t)) (delete-region end (+ end (length text))))
          (set-buffer-modified-p modified))))))

(defun minibuffer-complete-and-exit ()
  "End the minibuffer read when its text is a completion, else complete it;
say \"[No match]\" when nothing matches."
  (interactive)
  (let ((contents (minibuffer-contents)))
    (cond ((and (equal contents "") minibuffer--default) (exit-minibuffer))
          ((test-completion contents minibuffer-completion-table minibuffer-completion-predicate)
           (exit-minibuffer))
          (t (let ((result (try-completion contents minibuffer-completion-table
                                           minibuffer-completion-predicate)))
               (cond ((null result) (minibuffer-message " [No match]"))
                     ((eq result t) (exit-minibuffer))
                     (t (delete-region (minibuffer-prompt-end) (point-max))
                        (insert result)
                        (if (test-completion result minibuffer-completion-table
                                             minibuffer-completion-predicate)
                            (exit-minibuffer)
                          (minibuffer-message " [Incomplete]")))))))))

(define-key minibuffer-local-map "\r" #'exit-minibuffer)
(define-key minibuffer-local-map "\n" #'exit-minibuffer)
(define-key minibuffer-local-map "\C-g" #'abort-recursive-edit)

(defvar minibuffer-local-completion-map
  (let ((map (make-sparse-keymap)))
    (set-keymap-parent map minibuffer-local-map)
    (define-key map "\t" #'minibuffer-complete)
    map)
  "The keymap of a minibuffer read with completion.")

(defvar minibuffer-local-must-match-map
  (let ((map (make-sparse-keymap)))
    (set-keymap-parent map minibuffer-local-completion-map)
    (define-key map "\r" #'minibuffer-complete-and-exit)
    (define-key map "\n" #'minibuffer-complete-and-exit)
    map)
  "The keymap of a minibuffer read that accepts only a completion.")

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

;;; Questions and typed values

(defun y-or-n--prompt (prompt)
  "PROMPT, a space after it unless it ends in one, and \"(y or n) \"."
  (concat prompt
          (if (or (equal prompt "") (memq (aref prompt (1- (length prompt))) '(?\s ?\t ?\n)))
              "" " ")
          "(y or n) "))

(defun y-or-n-p (prompt)
  "Ask the question PROMPT, answered by one key; t for yes, nil for no.
y, Y and SPC say yes; n, N and DEL say no; C-g quits.  Any other key
asks again with a reminder; events that are not keys are passed over."
  (let* ((question (y-or-n--prompt prompt))
         (shown question)
         (answer nil))
    (while (null answer)
      (let* ((cursor-in-echo-area t)
             (key (read-event shown)))
        (cond ((memq key '(?y ?Y ?\s)) (setq answer 'yes))
              ((memq key '(?n ?N ?\d backspace delete)) (setq answer 'no))
              ((eq key ?\C-g) (signal 'quit nil))
              ((or (characterp key) (and (symbolp key) (not (memq key y-or-n--passed-events))))
               (setq shown (concat "Please answer y or n.  " question))))))
    (let ((message-log-max nil))
      (message "%s%s" question (if (eq answer 'yes) "y" "n")))
    (eq answer 'yes)))

(defconst y-or-n--passed-events '(switch-frame focus-in focus-out select-window
                                  mouse-movement help-echo)
  "Events that are no answer, and no cause for a reminder, to `y-or-n-p'.")

(defvar read-number-history nil "The history list of numbers read.")
(defvar read-expression-history nil "The history list of Lisp expressions read.")

(defun read-number--prompt (prompt default)
  "PROMPT showing DEFAULT, when non-nil, before its closing \": \"."
  (if (null default)
      prompt
    (let ((end (if (string-match ":[ \t]*\\'" prompt) (match-beginning 0) (length prompt))))
      (concat (substring prompt 0 end) (format " (default %s)" default) (substring prompt end)))))

(defun read-number (prompt &optional default hist)
  "Read a number in the minibuffer with PROMPT and return it.
An empty answer gives DEFAULT (its first element when a list) when one
is given; anything else that is not one number asks again."
  (let ((def (if (consp default) (car default) default))
        (value nil))
    (while (null value)
      (let ((answer (read-from-minibuffer (read-number--prompt prompt def)
                                          nil nil nil (or hist 'read-number-history))))
        (if (and def (equal answer ""))
            (setq value def)
          (let ((read (condition-case nil (read-from-string answer) (error nil))))
            (if (and (numberp (car read))
                     (string-match "\\`[ \t]*\\'" (substring answer (cdr read))))
                (setq value (car read))
              (message "Please enter a number.")
              (sleep-for 1))))))
    value))

(defun read-minibuffer (prompt &optional initial-contents)
  "Read a Lisp object in the minibuffer with PROMPT and return it unevaluated.
INITIAL-CONTENTS is the text the read starts with."
  (read-from-minibuffer prompt initial-contents nil t 'read-expression-history))

(defun eval-minibuffer (prompt &optional initial-contents)
  "Read a Lisp expression in the minibuffer with PROMPT and return its value."
  (eval (read-minibuffer prompt initial-contents) t))

;;; Input methods

(defvar input-method-alist nil
  "The input methods known: (NAME LANGUAGE ACTIVATE-FUNCTION TITLE DESCRIPTION . ARGS).
ACTIVATE-FUNCTION is called with NAME and ARGS to turn the method on.")

(defvar current-input-method nil
  "The name of the input method on in the current buffer, or nil.")
(make-variable-buffer-local 'current-input-method)

(defun activate-input-method (input-method)
  "Turn on INPUT-METHOD, a name in `input-method-alist', in the current
buffer; nil turns the current one off."
  (if (null input-method)
      (setq current-input-method nil)
    (let ((entry (assoc input-method input-method-alist)))
      (unless entry
        (signal 'error (list (format "Unknown input method: %s" input-method))))
      (apply (nth 2 entry) input-method (nthcdr 5 entry))
      (setq current-input-method input-method))))

;; Long messages are shown whole: the echo area grows for them.
(setq resize-mini-windows 'grow-only)

;;; minibuffer.ol ends here
