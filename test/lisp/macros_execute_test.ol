;;; macros_execute_test.ol --- executing keyboard macros: counts, loop functions, the variables and the termination hook  -*- lexical-binding: t -*-

(load (concat harness-fixtures "macros-helpers.ol") nil t)

(define-test counts
  ;; Each row: a call given the LOOPFUNC, when LOOPFUNC says stop (nil:
  ;; never), and the number of times LOOPFUNC must run.
  (dolist (row (list (list (lambda (f) (execute-kbd-macro [] nil f)) nil 1)
                     (list (lambda (f) (execute-kbd-macro [] 1 f)) nil 1)
                     (list (lambda (f) (execute-kbd-macro [] 3 f)) nil 3)
                     (list (lambda (f) (execute-kbd-macro [] '(4) f)) nil 4)
                     (list (lambda (f) (execute-kbd-macro "" 0 f)) 5 5)
                     (list (lambda (f) (execute-kbd-macro [] '- f)) 3 3)
                     (list (lambda (f) (execute-kbd-macro [] 4 f)) 2 2)
                     (list (lambda (f) (execute-kbd-macro [] 'other f)) nil 1)
                     (list (lambda (f) (start-kbd-macro nil) (end-kbd-macro 3 f)) nil 2)
                     (list (lambda (f) (start-kbd-macro nil) (end-kbd-macro 1 f)) nil 0)
                     (list (lambda (f) (start-kbd-macro nil) (end-kbd-macro -2 f)) nil 0)
                     (list (lambda (f) (start-kbd-macro nil) (end-kbd-macro nil f)) nil 0)
                     (list (lambda (f) (start-kbd-macro nil) (end-kbd-macro 0 f)) 4 4)
                     (list (lambda (f) (setq last-kbd-macro []) (call-last-kbd-macro 2 f)) nil 2)
                     (list (lambda (f) (setq last-kbd-macro []) (call-last-kbd-macro 0 f)) 3 3)))
    (macros-test-idle)
    (setq kbd-macro-termination-hook (list #'macros-test-count-hook))
    (let ((counter (macros-test-counter (nth 1 row))))
      (check-not (funcall (car row) (car counter)))
      (check (= (car (cdr counter)) (nth 2 row)))
      ;; Every execution that ran ends by running the hook once.
      (check (= macros-test-hook-runs (if (= (nth 2 row) 0) 0 1)))))
  (macros-test-idle))

(define-test executing-state
  (macros-test-idle)
  ;; During an iteration the macro is executing from its start with no
  ;; prefix argument; afterwards the variables are as they were.
  (let* ((seen nil)
         (m (vector 'ignore))
         (counter (macros-test-counter
                   2 (lambda ()
                       (setq seen (cons (list executing-kbd-macro executing-kbd-macro-index prefix-arg) seen))
                       (setq executing-kbd-macro-index 7 prefix-arg '(4))))))
    (setq real-this-command 'before)
    (execute-kbd-macro m 0 (car counter))
    (check (equal seen (list (list m 0 nil) (list m 0 nil))))
    (check-not executing-kbd-macro)
    (check (= executing-kbd-macro-index 0))
    (check (eq real-this-command 'before)))
  ;; A symbol's function definition, through an alias, is the macro.
  (let* ((name (make-symbol "macros-test-named"))
         (alias (make-symbol "macros-test-alias"))
         (m (vector ?a))
         (seen nil))
    (fset name m)
    (fset alias name)
    (execute-kbd-macro alias 1 (lambda () (setq seen executing-kbd-macro) nil))
    (check (eq seen m)))
  ;; Nested executions restore the outer one's macro and index.
  (let ((outer (vector ?o)) (inner (vector ?i)) (after nil))
    (execute-kbd-macro outer 1
                       (lambda ()
                         (setq executing-kbd-macro-index 1)
                         (execute-kbd-macro inner 1 #'macros-test-ignore)
                         (setq after (list executing-kbd-macro executing-kbd-macro-index))
                         nil))
    (check (equal after (list outer 1)))))

(define-test termination-hook
  (macros-test-idle)
  ;; An error inside the execution leaves it; the hook still runs, with the
  ;; variables already restored.
  (let ((seen nil) (calls 0))
    (setq real-this-command 'outside)
    (setq kbd-macro-termination-hook
          (list (lambda () (setq seen (list executing-kbd-macro executing-kbd-macro-index real-this-command)))))
    (check (equal (macros-test-error
                   (lambda ()
                     (execute-kbd-macro [] 5 (lambda ()
                                               (setq calls (1+ calls) real-this-command 'inside)
                                               (if (= calls 2) (signal 'error (list "Stop here")) t)))))
                  '(error "Stop here")))
    (check (= calls 2))
    (check (equal seen '(nil 0 outside))))
  ;; A throw out of it runs the hook as well.
  (macros-test-idle)
  (setq kbd-macro-termination-hook (list #'macros-test-count-hook))
  (check (eq (catch 'macros-test-out (execute-kbd-macro [] 0 (lambda () (throw 'macros-test-out 'thrown))))
             'thrown))
  (check (= macros-test-hook-runs 1))
  (macros-test-idle))

(define-test call-last
  (macros-test-idle)
  ;; this-command becomes the keyboard's last-command, and the macro is the
  ;; real command while it runs.
  (let ((during nil))
    (setq last-kbd-macro [] last-command 'macros-test-previous this-command 'call-last-kbd-macro)
    (call-last-kbd-macro 1 (lambda () (setq during (list this-command real-this-command)) nil))
    (check (equal during (list 'macros-test-previous last-kbd-macro)))
    (check (eq this-command 'macros-test-previous))
    (check (eq real-this-command last-kbd-macro))))

;;; macros_execute_test.ol ends here
