;;; keyboard_exits_test.ol --- leaving recursive edits, error reports, macros made and run by the loop  -*- lexical-binding: t -*-

(load (concat harness-fixtures "loop-helpers.ol") nil t)

(define-test errors-in-macros
  ;; The report of an error in a macro counts the iterations completed
  ;; before it.  The macro runs from the last pushed-back key (pushed-back
  ;; keys come before a macro's); the keys after it are pushed back as it
  ;; is left.  Each row: the iteration that fails, the context.
  (let ((n 0) (fail-at 0))
    (define-key kl-map [f11] (lambda () (interactive)
                               (setq n (1+ n))
                               (if (= n fail-at) (signal 'error '("Macro boom")))))
    (define-key kl-map [f10] (lambda () (interactive)
                               (unwind-protect (execute-kbd-macro [f11] 3)
                                 (setq unread-command-events '(f12 f20)))))
    (define-key kl-map [f12] (lambda () (interactive) (kl-note 'macro executing-kbd-macro)))
    (dolist (row '((1 "After 0 kbd macro iterations: ")
                   (2 "After 1 kbd macro iteration: ")
                   (3 "After 2 kbd macro iterations: ")
                   (0 nil)))
      (setq n 0 fail-at (car row))
      (setq kl-log nil kl-errors nil)
      (let ((overriding-local-map kl-map)
            (command-error-function #'kl-report)
            (unread-command-events '(f10)))
        (recursive-edit))
      (check (equal (list row n kl-errors kl-log)
                    (list row (if (> (car row) 0) (car row) 3)
                          (and (nth 1 row) (list (list '(error "Macro boom") (nth 1 row))))
                          '((macro nil))))))))

(define-test exits
  ;; Each row: what the command does, then what recursive-edit gives:
  ;; (value V) or (error SYMBOL DATA).
  (let ((called nil))
    (dolist (row (list (list (lambda () (throw 'exit nil)) '(value nil))
                       (list (lambda () (throw 'exit t)) '(error quit))
                       (list (lambda () (abort-recursive-edit)) '(error quit))
                       (list (lambda () (throw 'exit "Gone")) '(error error "Gone"))
                       (list (lambda () (throw 'exit (lambda () (setq called t)))) '(value nil))))
      (define-key kl-map [f10] (let ((f (car row))) (lambda () (interactive) (funcall f))))
      (check (equal (condition-case err (list 'value (kl-loop '(f10)))
                      (error (list 'error (car err) (cdr err)))
                      (quit (list 'error 'quit (cdr err))))
                    (if (eq (car (nth 1 row)) 'error)
                        (list 'error (nth 1 (nth 1 row)) (nthcdr 2 (nth 1 row)))
                      (nth 1 row)))))
    (check called)
    ;; At the top level there is nothing to leave.
    (check (= (recursion-depth) 0))
    (check-error user-error (exit-recursive-edit))
    (check-error user-error (abort-recursive-edit))
    (check (equal (condition-case err (exit-recursive-edit) (user-error (cdr err)))
                  '("No recursive edit is in progress")))))

(define-test recursion-depth-and-top-level
  (kl-loop '(f4 f5 f4 f20 f4))
  (check (equal (reverse kl-log) '((depth 1) (nest 1) (depth 2) (depth 1))))
  ;; A throw to top-level from two levels down ends both.
  (check-not (catch 'top-level (kl-loop '(f5 f6 f4))))
  (check (equal (reverse kl-log) '((nest 1) (top 2))))
  (check (= (recursion-depth) 0))
  (check-not (catch 'top-level (kl-loop '(f1))))
  (check (= (recursion-depth) 0)))

(define-test minibuffer-quit-keeps-the-loop
  ;; The default reporter shows a minibuffer quit and the loop goes on, even in batch.
  (define-key kl-map [f10] (lambda () (interactive) (signal 'minibuffer-quit nil)))
  (setq kl-log nil)
  (let ((overriding-local-map kl-map)
        (unread-command-events '(f10 f4 f20)))
    (recursive-edit))
  (check (equal kl-log '((depth 1))))
  (check-error wrong-type-argument (command-error-default-function '(minibuffer-quit) 'not-a-string nil)))

(defun kl-rerid-reading (infile &rest args)
  "Run a batch rerid with ARGS reading INFILE (nil: nothing): (STATUS OUTPUT)."
  (let ((b (get-buffer-create " kl-output")))
    (set-buffer b)
    (erase-buffer)
    (let ((status (apply #'call-process (expand-file-name invocation-name invocation-directory)
                         infile t nil "--batch" args)))
      (prog1 (list status (buffer-string)) (kill-buffer b)))))

(defun kl-rerid (&rest args) (apply #'kl-rerid-reading nil args))

(define-test batch-reports
  ;; Each row: a form run by a batch rerid, its exit status and a text its output holds.
  (dolist (row '(("(command-error-default-function '(error \"Boom\") \"Ctx: \" nil)" 255 "Ctx: Boom")
                 ("(let ((unread-command-events '(f30))
                         (overriding-local-map (make-sparse-keymap)))
                     (define-key overriding-local-map [f30] (lambda () (interactive) (signal 'error (list \"Boom in loop\"))))
                     (recursive-edit))"
                  255 "Boom in loop")
                 ;; An unbound key is only reported.
                 ("(let ((unread-command-events '(f30 f20))
                         (overriding-local-map (make-sparse-keymap)))
                     (define-key overriding-local-map [f20] 'exit-recursive-edit)
                     (recursive-edit))"
                  0 "<f30> runs no command")))
    (let ((result (kl-rerid "--eval" (car row))))
      (check (equal (list (car row) (car result)) (list (car row) (nth 1 row))))
      (check (string-match (regexp-quote (nth 2 row)) (nth 1 result))))))

(define-test definitions-from-typed-keys
  ;; Keys typed under a recursive edit: s starts a definition, a and b are
  ;; commands, p leaves a prefix argument, q quits as a minibuffer does, e
  ;; ends the definition.  It holds the keys of the finished commands only
  ;; (a p waiting for its command is left out), and a minibuffer quit
  ;; leaves it running.  Each row: the key file, the definition.
  (dolist (row '(("loop-keys" "[97 112 98]") ("loop-keys-quit" "[97 113 98]")))
    (let ((result (kl-rerid-reading
                   (concat harness-fixtures (car row)) "--eval"
                   "(let ((overriding-local-map (make-sparse-keymap)))
                      (define-key overriding-local-map \"s\" 'start-kbd-macro)
                      (define-key overriding-local-map \"a\" (lambda () (interactive)))
                      (define-key overriding-local-map \"b\" (lambda () (interactive)))
                      (define-key overriding-local-map \"p\" (lambda () (interactive) (setq prefix-arg '(4))))
                      (define-key overriding-local-map \"q\" (lambda () (interactive) (signal 'minibuffer-quit nil)))
                      (define-key overriding-local-map \"e\"
                        (lambda () (interactive) (end-kbd-macro) (prin1 last-kbd-macro) (kill-rerid 0)))
                      (recursive-edit))")))
      (check (equal (list row (car result)) (list row 0)))
      (check (string-match "Keyboard macro defined" (nth 1 result)))
      (check (string-match (regexp-quote (nth 1 row)) (nth 1 result))))))

;;; keyboard_exits_test.ol ends here
