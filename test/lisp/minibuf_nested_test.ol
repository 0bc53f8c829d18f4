;;; minibuf_nested_test.ol --- minibuffers within minibuffers: saved state, refusals, aborting  -*- lexical-binding: t -*-

(load (concat harness-fixtures "minibuf-helpers.ol") nil t)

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

;;; minibuf_nested_test.ol ends here
