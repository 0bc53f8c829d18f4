;;; minibuf_test.ol --- reading from the minibuffer, its queries and readers  -*- lexical-binding: t -*-

;; While a keyboard macro executes, even a batch run reads through the
;; minibuffer buffer; the macro here is empty, so the edit ends as soon as
;; it starts and `minibuffer-setup-hook' stands in for what the user types.

(defvar executing-kbd-macro nil)
(defvar mb--seen nil "What the hooks of a test recorded, newest first.")
(defvar mb--history nil)

(defun mb--read (setup &rest args)
  "Call `read-from-minibuffer' with ARGS, running SETUP inside the minibuffer."
  (let ((executing-kbd-macro "")
        (minibuffer-setup-hook (list setup)))
    (apply #'read-from-minibuffer args)))

(defun mb--ignore (&rest _) nil)

(defun mb--note (&rest items) (setq mb--seen (cons items mb--seen)))

(define-test minibuffer-queries-outside-any-minibuffer
  (let ((depth-0 (window-buffer (minibuffer-window))))
    (check (equal (minibuffer-depth) 0))
    (check-not (minibuffer-prompt))
    (check-not (active-minibuffer-window))
    (check (equal (buffer-name depth-0) " *Minibuf-0*"))
    ;; The inactive minibuffer is a minibuffer, but not a live one.
    (check (eq (minibufferp " *Minibuf-0*") t))
    (check-not (minibufferp " *Minibuf-0*" t))
    (check-not (minibufferp "no such buffer anywhere"))
    (check-not (minibufferp (current-buffer)))
    (check-error wrong-type-argument (minibufferp 5))
    (check-not (innermost-minibuffer-p depth-0))
    (check-not (minibuffer-innermost-command-loop-p depth-0))
    (check (equal (condition-case e (abort-minibuffers) (error e)) '(error "Not in a minibuffer")))
    (let ((plain (get-buffer-create " mb-plain")))
      (save-current-buffer
        (set-buffer plain)
        (insert "plain text")
        (narrow-to-region 3 6)
        ;; Outside a minibuffer the contents are the accessible text.
        (check (equal (minibuffer-prompt-end) 3))
        (check (equal (minibuffer-contents-no-properties) "ain")))
      (kill-buffer plain))))

(define-test set-minibuffer-window
  (let ((mini (minibuffer-window)))
    (check (eq (set-minibuffer-window mini) mini))
    (check-error wrong-type-argument (set-minibuffer-window "window"))
    (check (equal (condition-case e (set-minibuffer-window (selected-window)) (error e))
                  '(error "Window is not a minibuffer window")))))

(define-test read-from-minibuffer-argument-errors
  (check-error wrong-type-argument (read-from-minibuffer 'prompt))
  (check-error wrong-type-argument (read-from-minibuffer "p: " nil 'not-a-keymap))
  (check-error wrong-type-argument (mb--read #'mb--ignore "p: " '("abc" . "2")))
  (check-error wrong-type-argument (mb--read #'mb--ignore "p: " '(abc . 2)))
  (let ((inhibit-interaction t))
    (check (equal (condition-case e (read-from-minibuffer "p: ") (error e)) '(inhibited-interaction)))
    (check (equal (condition-case e (read-string "p: ") (error e)) '(inhibited-interaction)))))

(define-test initial-contents-and-point
  ;; (INITIAL point-after-prompt-end)
  (dolist (row '(("abc" 3) (("abc" . 2) 1) (("abc" . 0) 0) (("abc" . 1) 0) (("abc" . 4) 3)
                 (("abc") 3) (nil 0)))
    (setq mb--seen nil)
    (let ((val (mb--read (lambda () (mb--note (- (point) (minibuffer-prompt-end))))
                         "Say: " (car row))))
      (check (equal (list (car row) val (car mb--seen))
                    (list (car row) (if (consp (car row)) (car (car row)) (or (car row) ""))
                          (cdr row))))))
  ;; A position past the end fails in the motion and leaves no level behind.
  (let ((buffer (current-buffer)))
    (check-error end-of-buffer (mb--read #'mb--ignore "Say: " '("abc" . 6)))
    (check (equal (minibuffer-depth) 0))
    (check (eq (current-buffer) buffer))))

(define-test the-prompt-and-its-properties
  (setq mb--seen nil)
  (let ((minibuffer-prompt-properties '(face bold mb-mark yes odd)))
    (mb--read (lambda ()
                (insert "typed")
                (mb--note (minibuffer-prompt) (minibuffer-prompt-end) (minibuffer-contents)
                          (text-properties-at 1) (text-properties-at (minibuffer-prompt-end))
                          (buffer-name) (eq (selected-window) (minibuffer-window))))
              "Name: "))
  (let ((row (car mb--seen)))
    (check (equal (nth 0 row) "Name: "))
    (check (equal (nth 1 row) 7))
    (check (equal (nth 2 row) "typed"))
    (check (equal (mapcar (lambda (p) (plist-get (nth 3 row) p))
                          '(field front-sticky rear-nonsticky face mb-mark read-only))
                  '(t t t bold yes nil)))
    ;; A key without a value ends the walk: `odd' is not a property.
    (check-not (plist-member (nth 3 row) 'odd))
    (check-not (nth 4 row))
    (check (equal (nth 5 row) " *Minibuf-1*"))
    (check (nth 6 row)))
  ;; The default properties make the prompt read-only; an empty prompt has none.
  (setq mb--seen nil)
  (mb--read (lambda () (mb--note (get-text-property 1 'read-only) (get-text-property 1 'field)))
            "Q: ")
  (mb--read (lambda () (insert "x") (mb--note (text-properties-at 1) (minibuffer-prompt-end))) "")
  (check (equal mb--seen '((nil 1) (t t)))))

(define-test answers-defaults-and-history
  ;; (TYPED DEFAULT read-from-minibuffer read-string history-after)
  (dolist (row '(("" nil "" "" nil)
                 ("" "dflt" "" "dflt" ("dflt"))
                 ("" ("first" "second") "" "first" ("first"))
                 ("" (other "x") "" other nil)
                 ("typed" "dflt" "typed" "typed" ("typed"))))
    (let ((typed (car row)) (def (nth 1 row)))
      (setq mb--history nil)
      (check (equal (list row (mb--read (lambda () (insert typed)) "P: " nil nil nil 'mb--history def))
                    (list row (nth 2 row))))
      (check (equal (list row mb--history) (list row (nth 4 row))))
      (setq mb--history nil)
      (let ((executing-kbd-macro "")
            (minibuffer-setup-hook (list (lambda () (insert typed)))))
        (check (equal (list row (read-string "P: " nil 'mb--history def)) (list row (nth 3 row)))))))
  ;; The newest entry is not repeated; without history-add-new-input none is added.
  (setq mb--history '("again"))
  (mb--read (lambda () (insert "again")) "P: " nil nil nil 'mb--history)
  (check (equal mb--history '("again")))
  (let ((history-add-new-input nil))
    (mb--read (lambda () (insert "new")) "P: " nil nil nil 'mb--history))
  (check (equal mb--history '("again")))
  ;; HIST: a symbol, a cons with a position, or nil for minibuffer-history;
  ;; a void history variable becomes nil before the user sees it.
  (setq mb--seen nil)
  (let ((minibuffer-history nil))
    (mb--read (lambda () (mb--note minibuffer-history-variable minibuffer-history-position)) "P: ")
    (mb--read (lambda () (mb--note minibuffer-history-variable minibuffer-history-position))
              "P: " nil nil nil '(mb--history . 3))
    (makunbound 'mb--void-history)
    (mb--read (lambda () (insert "v") (mb--note (boundp 'mb--void-history))) "P: " nil nil nil 'mb--void-history)
    (check (equal mb--seen '((t) (mb--history 3) (minibuffer-history 0))))
    (check (equal mb--void-history '("v")))
    (check-not minibuffer-history))
  ;; The text properties go unless allowed.
  (let ((minibuffer-allow-text-properties t))
    (check (equal (mb--read (lambda () (insert (propertize "b" 'face 'bold))) "P: ")
                  (propertize "b" 'face 'bold))))
  (check (equal-including-properties (mb--read (lambda () (insert (propertize "b" 'face 'bold))) "P: ") "b")))

(define-test reading-an-object
  ;; (TYPED DEFAULT result)
  (dolist (row '(("(a b)" nil (a b))
                 ("(a b) \t\n" nil (a b))
                 ("" "(x . y)" (x . y))
                 ("" ("7" "8") 7)
                 ("12" "99" 12)))
    (check (equal (list row (mb--read (lambda () (insert (car row))) "E: " nil nil t nil (nth 1 row)))
                  (list row (nth 2 row)))))
  (check (equal (condition-case e (mb--read (lambda () (insert "(a b) c")) "E: " nil nil t) (error e))
                '(invalid-read-syntax "Trailing garbage following expression")))
  (check-error end-of-file (mb--read (lambda () (insert "  ")) "E: " nil nil t))
  ;; The history keeps the text, the default for an empty answer.
  (setq mb--history nil)
  (mb--read #'mb--ignore "E: " nil nil t 'mb--history "(q)")
  (check (equal mb--history '("(q)"))))

(define-test leaving-restores-the-state
  (let ((window (selected-window))
        (buffer (current-buffer))
        (mini (minibuffer-window)))
    (setq mb--seen nil)
    (let ((minibuffer-exit-hook (list (lambda () (mb--note (minibuffer-contents) (buffer-name))))))
      (check (equal (mb--read (lambda () (insert "kept")) "Exit: " "start-") "start-kept")))
    ;; The exit hook saw the text still in its minibuffer.
    (check (equal mb--seen '(("start-kept" " *Minibuf-1*"))))
    (check (eq (selected-window) window))
    (check (eq (current-buffer) buffer))
    (check (equal (buffer-name (window-buffer mini)) " *Minibuf-0*"))
    ;; The buffer is erased and kept for the next read at its depth.
    (check (equal (save-current-buffer (set-buffer " *Minibuf-1*") (buffer-size)) 0))
    (check (equal (minibuffer-depth) 0))
    (check-not (minibuffer-prompt)))
  ;; An error in the setup hook leaves through the same entries.
  (check-error arith-error (mb--read (lambda () (/ 1 0)) "Err: "))
  (check (equal (minibuffer-depth) 0))
  (check-not (minibuffer-prompt))
  ;; An error in the exit hook is reported and absorbed.
  (let ((minibuffer-exit-hook (list (lambda () (car 1)))))
    (check (equal (mb--read (lambda () (insert "ok")) "P: ") "ok"))))

(define-test nested-minibuffers-restore-the-saved-values
  (setq mb--seen nil)
  (let ((enable-recursive-minibuffers t)
        (overriding-local-map '(keymap))
        (help-form 'outer-help)
        (current-prefix-arg '(4))
        (inner-value nil))
    (mb--read
     (lambda ()
       (if (= (minibuffer-depth) 1)
           (let ((outer (current-buffer)))
             (setq overriding-local-map '(keymap (1 . outer)))
             (setq inner-value
                   (mb--read (lambda ()
                               (insert "inner")
                               (mb--note 'inner (minibuffer-depth) (minibuffer-prompt)
                                         minibuffer-history-variable minibuffer-history-position
                                         (innermost-minibuffer-p) (innermost-minibuffer-p outer)
                                         (minibufferp outer t))
                               ;; Whatever the inner one changes goes back.
                               (setq overriding-local-map 'inner-map help-form 'inner-help current-prefix-arg 7))
                             "Inner: " nil nil nil '(mb--history . 2)))
             (mb--note 'outer (minibuffer-depth) (minibuffer-prompt) minibuffer-history-variable
                       minibuffer-history-position overriding-local-map help-form current-prefix-arg
                       (eq (current-buffer) outer) (innermost-minibuffer-p)))))
     "Outer: " nil nil nil 'minibuffer-history)
    (check (equal inner-value "inner"))
    (check (equal (reverse mb--seen)
                  '((inner 2 "Inner: " mb--history 2 t nil t)
                    (outer 1 "Outer: " minibuffer-history 0 (keymap (1 . outer)) nil (4) t t))))
    (check (equal help-form 'outer-help))))

(define-test using-the-minibuffer-while-in-the-minibuffer
  (let ((message "Command attempted to use minibuffer while in minibuffer"))
    ;; From the minibuffer window: a user-error.
    (setq mb--seen nil)
    (mb--read (lambda () (mb--note (condition-case e (read-from-minibuffer "Again: ") (error e)))) "P: ")
    (check (equal mb--seen (list (list (list 'user-error message)))))
    ;; From another window: thrown to the active minibuffer's exit.
    (setq mb--seen nil)
    (mb--read (lambda ()
                (select-window (frame-first-window))
                (mb--note (catch 'exit (read-from-minibuffer "Again: ") 'no-throw)))
              "P: ")
    (check (equal mb--seen (list (list message))))))

(define-test a-failure-before-the-state-is-saved-lowers-the-level
  ;; Entering a nested minibuffer while the mini-window shows the outer one
  ;; pushes it through Lisp first; a failure there must not leave depth 2.
  (let ((enable-recursive-minibuffers t)
        (shipped (symbol-function 'push-window-buffer-onto-prev)))
    (setq mb--seen nil)
    (unwind-protect
        (progn
          (fset 'push-window-buffer-onto-prev (lambda (&rest _) (signal 'error (list "Pushing fails"))))
          (mb--read (lambda ()
                      (if (= (minibuffer-depth) 1)
                          (mb--note (condition-case e (mb--read #'mb--ignore "Inner: ") (error e))
                                    (minibuffer-depth) (minibuffer-prompt))))
                    "Outer: "))
      (fset 'push-window-buffer-onto-prev shipped))
    (check (equal mb--seen '(((error "Pushing fails") 1 "Outer: "))))
    (check (equal (minibuffer-depth) 0))))

(define-test abort-minibuffers-quits-the-levels-above
  ;; The question is answered in its own minibuffer, no and then yes.
  (let* ((enable-recursive-minibuffers t)
         (shipped-quit (symbol-function 'minibuffer-quit-recursive-edit))
         (answer nil)
         (outer nil)
         (hook nil))
    (setq hook
          (lambda ()
            (let ((prompt (minibuffer-prompt)))
              (cond ((equal prompt "Outer: ")
                     (setq outer (current-buffer))
                     (abort-minibuffers)
                     (read-from-minibuffer "Inner: "))
                    ((equal prompt "Inner: ")
                     (save-current-buffer
                       (set-buffer outer)
                       (setq answer "no")
                       (abort-minibuffers)
                       (setq answer "yes")
                       (abort-minibuffers)))
                    (t (mb--note 'asked (substring prompt 0 27) (minibuffer-depth))
                       (insert answer))))))
    (setq mb--seen nil)
    (unwind-protect
        (progn
          (fset 'minibuffer-quit-recursive-edit (lambda (&rest args) (mb--note 'quit args)))
          (let ((minibuffer-setup-hook (list hook))
                (executing-kbd-macro ""))
            (read-from-minibuffer "Outer: ")))
      (fset 'minibuffer-quit-recursive-edit shipped-quit))
    (check (equal (reverse mb--seen)
                  '((quit nil)
                    (asked "Abort 2 minibuffer levels? " 3)
                    (asked "Abort 2 minibuffer levels? " 3) (quit (2)))))))

(define-test the-shipped-quit-throws-a-quit-per-level
  (let ((f (catch 'exit (minibuffer-quit-recursive-edit 1))))
    (check (functionp f))
    (check (eq (condition-case nil (funcall f) (minibuffer-quit 'quit)) 'quit)))
  (let ((f (catch 'exit (minibuffer-quit-recursive-edit 2))))
    ;; Each level's handler throws again for the next one out.
    (check (functionp (catch 'exit (funcall f))))))

(define-test completing-read-and-the-readers-on-it
  (let* ((calls nil)
         (completing-read-function (lambda (&rest args) (setq calls (cons args calls)) "answer")))
    (check (equal (completing-read "C: " '("a" "b")) "answer"))
    (check (equal (car calls) '("C: " ("a" "b") nil nil nil nil nil nil)))
    (completing-read "C: " 'tbl 'pred t "in" 'h "d" t)
    (check (equal (car calls) '("C: " tbl pred t "in" h "d" t)))
    (check-error wrong-number-of-arguments (completing-read "C: " nil nil nil nil nil nil nil 'extra))
    ;; read-command and read-variable intern the answer; a symbol default is named.
    (check (eq (read-command "Cmd: " 'forward-char) 'answer))
    (check (equal (car calls) (list "Cmd: " obarray 'commandp t nil nil "forward-char" nil)))
    (check (eq (read-variable "Var: " '("fill-column")) 'answer))
    (check (equal (car calls) (list "Var: " obarray 'custom-variable-p t nil 'custom-variable-history
                                    '("fill-column") nil))))
  (let ((completing-read-function (lambda (&rest _) nil)))
    (check-not (read-command "Cmd: "))))

(define-test read-buffer-trims-the-prompt-for-its-default
  (let* ((calls nil)
         (completing-read-function
          (lambda (&rest args) (setq calls (cons (cons completion-ignore-case args) calls)) "buf")))
    ;; (PROMPT DEF prompt-passed)
    (dolist (row '(("Buffer: " "x" "Buffer (default x): ")
                   ("Buffer:" "x" "Buffer (default x): ")
                   ("Buffer " "x" "Buffer (default x): ")
                   ("Buffer" "x" "Buffer (default x): ")
                   ("Buffer:: " "x" "Buffer: (default x): ")
                   ("Buffer: " ("x" "y") "Buffer (default x): ")
                   ("Buffer: " nil "Buffer: ")))
      (check (equal (read-buffer (car row) (nth 1 row)) "buf"))
      (check (equal (list row (nth 1 (car calls))) (list row (nth 2 row)))))
    (read-buffer "B: " (current-buffer) t)
    (check (equal (car calls) (list nil "B (default *scratch*): " 'internal-complete-buffer nil t nil
                                    'buffer-name-history "*scratch*" nil)))
    (let ((read-buffer-completion-ignore-case t))
      (read-buffer "B: " nil nil 'pred))
    (check (equal (car calls) '(t "B: " internal-complete-buffer pred nil nil buffer-name-history nil nil))))
  ;; read-buffer-function does the work, given PREDICATE only when there is one.
  (let* ((got nil)
         (read-buffer-function (lambda (&rest args) (setq got args) "fn")))
    (check (equal (read-buffer "B: " "d" t) "fn"))
    (check (equal got '("B: " "d" t)))
    (read-buffer "B: " nil nil 'p)
    (check (equal got '("B: " nil nil p)))))

(define-test shipped-history-and-prompt-helpers
  (let ((history-length 3))
    (setq mb--history nil)
    (dolist (e '("a" "b" "b" "c" "d")) (add-to-history 'mb--history e))
    (check (equal mb--history '("d" "c" "b")))
    (let ((history-delete-duplicates t))
      (add-to-history 'mb--history "c"))
    (check (equal mb--history '("c" "d" "b")))
    (add-to-history 'mb--history "c" nil t)
    (check (equal mb--history '("c" "c" "d")))
    (add-to-history 'mb--history "z" 1)
    (check (equal mb--history '("z"))))
  (check (equal (format-prompt "Name" "x") "Name (default x): "))
  (check (equal (format-prompt "Name %d" nil 3) "Name 3: "))
  (check (equal (format-prompt "Name" "") "Name: ")))

;;; minibuf_test.ol ends here
