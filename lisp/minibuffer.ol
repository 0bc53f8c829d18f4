;;; minibuffer.ol --- the Lisp the minibuffer code calls by name  -*- lexical-binding: t -*-

;; Reading from the minibuffer puts its buffers in their modes, records
;; answers in history lists, stacks the minibuffers a window shows, and
;; leaves through the quit of one or more levels.

(defvar minibuffer-history nil "The default history list of the minibuffer.")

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
  "Select FRAME, raise it and give it the input focus."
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
         (result (read-from-minibuffer prompt initial-input nil nil hist def inherit-input-method)))
    (if (and (equal result "") def)
        (if (consp def) (car def) def)
      result)))

(defvar completing-read-function #'completing-read-default
  "The function `completing-read' calls to do its work.")

;;; minibuffer.ol ends here
