;;; minibuf_macro_test.ol --- minibuffers driven by a keyboard macro's keys  -*- lexical-binding: t -*-

;; A macro reads through the minibuffer even in a batch run: its keys run
;; the command that opens a minibuffer, type into it and end it with a
;; command of the test's own that throws to `exit'.

(defvar mbm--got nil "What the last command recorded.")
(defvar mbm--history nil)
(defvar mbm--inner-got nil "What the last inner command recorded.")

(defun mbm--exit () (interactive) (throw 'exit nil))
(defun mbm--quit () (interactive) (throw 'exit t))
(defun mbm--fail () (interactive) (throw 'exit "Failed on purpose"))

(defvar mbm--map
  (let ((map (make-sparse-keymap)))
    (mapc (lambda (c) (define-key map (string c) #'self-insert-command)) "abcxyz")
    (define-key map "\r" #'mbm--exit)
    (define-key map "\C-g" #'mbm--quit)
    (define-key map "\C-f" #'mbm--fail)
    (define-key map "\C-n" #'mbm--inner)
    (define-key map "\C-r" #'recursive-edit)
    (define-key map "\C-a" #'mbm--abort)
    map))

(defun mbm--outer ()
  (interactive)
  (setq mbm--got (condition-case e
                     (list (read-from-minibuffer "Outer: " nil mbm--map nil 'mbm--history "dflt")
                           (minibuffer-depth))
                   (error e)
                   (quit (list 'quit)))))

;; Inside a minibuffer: read another one and insert its answer, noting the
;; command's keys and the prompt once it is back.
(defun mbm--inner ()
  (interactive)
  (let ((answer (condition-case e (read-from-minibuffer "Inner: " nil mbm--map) (error e))))
    (if (stringp answer)
        (insert answer)
      (insert "!"))
    (setq mbm--inner-got (list answer (this-command-keys-vector) (minibuffer-prompt) (minibuffer-depth)))))

(defun mbm--abort ()
  (interactive)
  (setq mbm--inner-got (list (minibuffer-innermost-command-loop-p)
                             (condition-case e (abort-minibuffers) (error e)))))

(define-key global-map "\C-t" #'mbm--outer)

(defun mbm--run (keys)
  "Run KEYS as a keyboard macro; what the commands recorded."
  (setq mbm--got nil mbm--history nil)
  (execute-kbd-macro keys)
  mbm--got)

(define-test a-macro-types-into-the-minibuffer
  ;; Each row: the keys, then what the outer command recorded and the history.
  (let ((rows '(("\C-tab\r" ("ab" 0) ("ab"))
                ;; An empty answer gives "" and records the default.
                ("\C-t\r" ("" 0) ("dflt"))
                ;; The macro running out ends the minibuffer with what it typed.
                ("\C-tyz" ("yz" 0) ("yz"))
                ("\C-tx\C-g" (quit) nil)
                ;; abort-minibuffers in the innermost one quits it.
                ("\C-tx\C-a" (quit) nil)
                ("\C-tx\C-f" (error "Failed on purpose") nil))))
    (check (equal (mapcar (lambda (row) (list (car row) (mbm--run (car row)) mbm--history)) rows)
                  rows))))

(define-test abort-minibuffers-from-a-deeper-command-loop
  ;; A recursive edit inside the minibuffer is not the minibuffer's command loop.
  (setq mbm--inner-got nil)
  (execute-kbd-macro "\C-tx\C-r\C-a\r\r")
  (check (equal (list mbm--got mbm--inner-got)
                '(("x" 0) (nil (error "Not in most nested command loop"))))))

(define-test nested-minibuffers-from-keys
  ;; The inner minibuffer's answer goes into the outer one, whose prompt
  ;; and command keys are back once the inner one ends.
  (let ((enable-recursive-minibuffers t))
    (setq mbm--history nil)
    (execute-kbd-macro "\C-ta\C-nbc\r\r")
    (check (equal (list mbm--got mbm--history) '(("abc" 0) ("abc"))))
    (check (equal mbm--inner-got '("bc" [14] "Outer: " 1))))
  ;; Without enable-recursive-minibuffers, a minibuffer typed into from its
  ;; own window refuses another.
  (let ((enable-recursive-minibuffers nil))
    (execute-kbd-macro "\C-ta\C-n")
    (check (equal (list mbm--got mbm--inner-got)
                  '(("a!" 0)
                    ((user-error "Command attempted to use minibuffer while in minibuffer") [14] "Outer: " 1))))))

;;; minibuf_macro_test.ol ends here
