;;; keyboard_loop_test.ol --- recursive edits and the command loop driven by keys  -*- lexical-binding: t -*-

(load (concat harness-fixtures "loop-helpers.ol") nil t)

(define-test hooks-and-command-variables
  (let ((pre-command-hook (list (lambda () (kl-note 'pre this-command))))
        (post-command-hook (list (lambda () (kl-note 'post this-command)))))
    (setq this-command nil last-command nil)
    (check-not (kl-loop '(f1 f3 f1)))
    ;; The post hook of the failing command runs when the loop starts again,
    ;; and its command is the last command of the next one.
    (check (equal (reverse kl-log)
                  '((post nil) (pre kl-a) (a kl-a kl-a nil f1) (post kl-a)
                    (pre kl-fail) (fail) (post kl-fail)
                    (pre kl-a) (a kl-a kl-a kl-fail f1) (post kl-a)
                    (pre exit-recursive-edit))))
    (check (equal kl-errors '(((error "Failing") ""))))
    ;; The exit command left the loop by a throw: it is never the last command.
    (check (eq last-command 'kl-a))
    (check (eq real-last-command 'kl-a))
    (check (eq last-repeatable-command 'kl-a))))

(define-test remapping
  (let ((map (make-sparse-keymap)))
    (set-keymap-parent map kl-map)
    (define-key map [remap kl-a] 'kl-b)
    (setq kl-log nil)
    (let ((overriding-local-map map)
          (unread-command-events '(f1 f20)))
      (recursive-edit))
    (check (equal kl-log '((b kl-b kl-a))))))

(define-test unbound-keys
  ;; An unbound key calls `undefined' and closes no undo step; a command
  ;; that pre-command-hook puts in its place runs as any other.
  (let ((boundaries 0))
    (kl-with-function
     'undo-auto--add-boundary (lambda () (setq boundaries (1+ boundaries)))
     (lambda ()
       (kl-with-function
        'undefined (lambda () (kl-note 'undefined this-command))
        (lambda ()
          (kl-loop '(f1 f30 f1))
          (check (equal (mapcar #'car (reverse kl-log)) '(a undefined a)))
          ;; The exit key's command closes one too.
          (check (= boundaries 3))
          (setq boundaries 0)
          (let ((pre-command-hook (list (lambda () (if (null this-command) (setq this-command 'kl-depth))))))
            (kl-loop '(f30)))
          (check (equal kl-log '((depth 1))))
          (check (= boundaries 2))))))))

(define-test events-and-key-counts
  (let ((keys num-input-keys))
    (kl-loop '(f1 f2 f1))
    (check (= num-input-keys (+ keys 4)))
    (check (equal (nth 4 (car kl-log)) 'f1))
    (check (eq last-command-event 'f20))))

(define-test prefix-argument-across-commands
  ;; A command that sets prefix-arg passes it to the next command only.
  (define-key kl-map [f10] (lambda () (interactive) (setq prefix-arg '(4))))
  (define-key kl-map [f11] (lambda () (interactive) (kl-note 'arg current-prefix-arg)))
  (kl-loop '(f10 f11 f11))
  (check (equal (reverse kl-log) '((arg (4)) (arg nil)))))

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

(define-test failing-post-command-function-removed
  (let* ((good (lambda () (kl-note 'good)))
         (post-command-hook (list (lambda () (signal 'error '("Bad hook"))) good)))
    (kl-loop '(f4 f4))
    (check (equal post-command-hook (list good)))
    ;; The hook also runs as the loop starts.
    (check (equal (mapcar #'car (reverse kl-log)) '(good depth good depth good)))))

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

(define-test buffer-restored
  ;; Commands run in the selected window's buffer; the buffer current when
  ;; the recursive edit began is current again afterwards.
  (let ((b (get-buffer-create " kl-other")))
    (set-buffer b)
    (kl-loop '(f7))
    (check (eq (current-buffer) b))
    (check (equal kl-log (list (list 'buffer (window-buffer)))))
    (kill-buffer b)))

(define-test minibuffer-quit-keeps-the-loop
  ;; The default reporter shows a minibuffer quit and the loop goes on, even in batch.
  (define-key kl-map [f10] (lambda () (interactive) (signal 'minibuffer-quit nil)))
  (setq kl-log nil)
  (let ((overriding-local-map kl-map)
        (unread-command-events '(f10 f4 f20)))
    (recursive-edit))
  (check (equal kl-log '((depth 1))))
  (check-error wrong-type-argument (command-error-default-function '(minibuffer-quit) 'not-a-string nil)))

(defun kl-rerid (&rest args)
  "Run a batch rerid with ARGS: (STATUS OUTPUT)."
  (let ((b (get-buffer-create " kl-output")))
    (set-buffer b)
    (erase-buffer)
    (let ((status (apply #'call-process (expand-file-name invocation-name invocation-directory)
                         nil t nil "--batch" args)))
      (prog1 (list status (buffer-string)) (kill-buffer b)))))

(define-test batch-reports
  ;; Each row: a form run by a batch rerid, its exit status and a text its output holds.
  (dolist (row '(("(command-error-default-function '(error \"Boom\") \"Ctx: \" nil)" 255 "Ctx: Boom")
                 ("(let ((unread-command-events '(f30))
                         (overriding-local-map (make-sparse-keymap)))
                     (define-key overriding-local-map [f30] (lambda () (interactive) (signal 'error (list \"Boom in loop\"))))
                     (recursive-edit))"
                  255 "Boom in loop")))
    (let ((result (kl-rerid "--eval" (car row))))
      (check (equal (list (car row) (car result)) (list (car row) (nth 1 row))))
      (check (string-match (regexp-quote (nth 2 row)) (nth 1 result))))))

;;; keyboard_loop_test.ol ends here
