;;; macros_replay_test.ol --- keyboard macros replayed through the command loop  -*- lexical-binding: t -*-

;; The macros are vectors of function keys whose commands, bound in a map
;; that overrides the others, note what they see.

(defvar mr-log nil "What the commands saw, newest first.")
(defvar mr-left 0 "Runs of `mr-countdown' left before it ends the macro.")
(defvar mr-map (make-sparse-keymap))

(defun mr-note (&rest items) (setq mr-log (cons items mr-log)))

(defun mr-a () (interactive) (mr-note 'a executing-kbd-macro-index))
(defun mr-b () (interactive) (mr-note 'b))
(defun mr-end () (interactive) (mr-note 'end) (setq executing-kbd-macro t))
(defun mr-fail () (interactive) (mr-note 'fail) (signal 'error '("Failing")))
(defun mr-last () (interactive) (mr-note 'last last-command))
(defun mr-countdown ()
  (interactive)
  (setq mr-left (1- mr-left))
  (mr-note 'countdown)
  (if (= mr-left 0) (setq executing-kbd-macro t)))

(define-key mr-map [f1] 'mr-a)
(define-key mr-map [f2] 'mr-b)
(define-key mr-map [f3] 'mr-end)
(define-key mr-map [f5] 'mr-fail)
(define-key mr-map [f6] 'mr-last)
(define-key mr-map [f7] 'mr-countdown)
(define-key mr-map [f8] 'call-last-kbd-macro)
(define-key mr-map [f10] 'start-kbd-macro)
(define-key mr-map [f11] 'end-kbd-macro)
(defun mr-typed-later (thunk)
  "Call THUNK with the keys still to come held back, as if typed after it.
A replay reads pending keys before the macro's own."
  (let ((later unread-command-events))
    (setq unread-command-events nil)
    (funcall thunk)
    (setq unread-command-events later)))

(define-key mr-map [f12] (lambda () (interactive) (mr-typed-later (lambda () (end-kbd-macro 3)))))
(define-key mr-map [f13] (lambda () (interactive) (mr-typed-later (lambda () (start-kbd-macro t)))))
(define-key mr-map [f14] (lambda () (interactive) (start-kbd-macro t t)))
(define-key mr-map [f20] 'exit-recursive-edit)

(defun mr-run (thunk)
  "Call THUNK with the test map overriding the others; what the commands saw, oldest first."
  (setq mr-log nil)
  (let ((overriding-local-map mr-map))
    (funcall thunk))
  (reverse mr-log))

(defun mr-loop (keys)
  "Run KEYS then f20 under a recursive edit; what the commands saw, oldest first."
  (mr-run (lambda ()
            (let ((unread-command-events (append keys '(f20))))
              (recursive-edit)))))

(define-test definition-through-the-loop
  ;; Each row: the keys typed, what ran, and the macro defined.  The key
  ;; that ends the definition is not part of it; a REPEAT replays it at once;
  ;; appending replays the old macro first unless told not to.
  (dolist (row '(((f10 f11) () [])
                 ((f10 f1 f2 f11) ((a 0) (b)) [f1 f2])
                 ((f10 f2 f12) ((b) (b) (b)) [f2])
                 ((f10 f1 f11 f13 f2 f11) ((a 0) (a 1) (b)) [f1 f2])
                 ((f10 f1 f11 f14 f2 f11) ((a 0) (b)) [f1 f2])))
    (setq last-kbd-macro nil)
    (check (equal (mr-loop (car row)) (nth 1 row)))
    (check (equal last-kbd-macro (nth 2 row)))
    (check-not defining-kbd-macro)))

(define-test counts
  ;; Each row: the macro, the count, the countdown's start, what ran.
  (dolist (row '(([f1] nil 0 ((a 1)))
                 ([f1] 1 0 ((a 1)))
                 ([f1 f2] 3 0 ((a 1) (b) (a 1) (b) (a 1) (b)))
                 ([f1] (2) 0 ((a 1) (a 1)))
                 ([f1 f7] 0 3 ((a 1) (countdown) (a 1) (countdown) (a 1) (countdown)))
                 ([f7 f1] - 2 ((countdown) (a 2) (countdown)))
                 ;; A command that sets the macro to t ends it at once.
                 ([f3 f1] 5 0 ((end)))))
    (setq mr-left (nth 2 row))
    (check (equal (mr-run (lambda () (execute-kbd-macro (car row) (nth 1 row)))) (nth 3 row))))
  ;; The same counts with a LOOPFUNC that may stop the repetition first.
  (let ((calls 0))
    (check (equal (mr-run (lambda () (execute-kbd-macro [f2] 4 (lambda () (setq calls (1+ calls)) (< calls 3)))))
                  '((b) (b))))
    (check (= calls 3))))

(define-test named-macro
  (let ((name (make-symbol "mr-named")))
    (fset name [f2 f1])
    (check (equal (mr-run (lambda () (execute-kbd-macro name 2))) '((b) (a 2) (b) (a 2))))))

(define-test error-ends-execution
  ;; An error in a replayed command leaves the whole execution; the
  ;; termination hook runs with the variables already restored.
  (let* ((seen nil)
         (kbd-macro-termination-hook (list (lambda () (setq seen (list executing-kbd-macro mr-log))))))
    (check (equal (condition-case err (mr-run (lambda () (execute-kbd-macro [f1 f5 f1] 3))) (error err))
                  '(error "Failing")))
    (check (equal seen '(nil ((fail) (a 1)))))))

(define-test call-last-records-the-macros-command
  ;; The command after call-last-kbd-macro sees the macro's last command as
  ;; last-command, not call-last-kbd-macro.
  (setq last-kbd-macro [f1 f2])
  (check (equal (mr-run (lambda () (execute-kbd-macro [f8 f6]))) '((a 1) (b) (last mr-b))))
  ;; Called directly, it leaves this-command at the macro's last command.
  (setq this-command 'before last-command 'before)
  (check (equal (mr-run (lambda () (call-last-kbd-macro))) '((a 1) (b))))
  (check (eq this-command 'mr-b)))

;;; macros_replay_test.ol ends here
