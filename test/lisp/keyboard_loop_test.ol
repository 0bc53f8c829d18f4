;;; keyboard_loop_test.ol --- the command loop driven by keys: hooks, command variables, bindings  -*- lexical-binding: t -*-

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
    (check (equal kl-log '((b kl-b kl-a))))
    ;; The lossage holds the command that ran.
    (check (member '(nil . kl-b) (append (recent-keys t) nil)))))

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

(define-test failing-post-command-function-removed
  (let* ((good (lambda () (kl-note 'good)))
         (post-command-hook (list (lambda () (signal 'error '("Bad hook"))) good)))
    (kl-loop '(f4 f4))
    (check (equal post-command-hook (list good)))
    ;; The hook also runs as the loop starts.
    (check (equal (mapcar #'car (reverse kl-log)) '(good depth good depth good)))))

(define-test buffer-restored
  ;; Commands run in the selected window's buffer; the buffer current when
  ;; the recursive edit began is current again afterwards.
  (let ((b (get-buffer-create " kl-other")))
    (set-buffer b)
    (kl-loop '(f7))
    (check (eq (current-buffer) b))
    (check (equal kl-log (list (list 'buffer (window-buffer)))))
    (kill-buffer b)))

;;; keyboard_loop_test.ol ends here
