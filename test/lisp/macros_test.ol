;;; macros_test.ol --- defining, storing and executing keyboard macros  -*- lexical-binding: t -*-

(defvar macros-test-hook-runs 0 "Runs of `kbd-macro-termination-hook' seen.")
(defun macros-test-count-hook () (setq macros-test-hook-runs (1+ macros-test-hook-runs)))

(defun macros-test-ignore (&rest _) nil)

(defun macros-test-idle ()
  "Leave any definition and forget the hook's count."
  (if defining-kbd-macro (end-kbd-macro))
  (setq kbd-macro-termination-hook nil macros-test-hook-runs 0))

(defun macros-test-error (thunk)
  "The error THUNK signals, or nil."
  (condition-case err (progn (funcall thunk) nil) (error err)))

(defun macros-test-counter (limit &optional probe)
  "A LOOPFUNC and its call count: it says stop on call LIMIT (nil: never).
PROBE, when given, is called on each call."
  (let ((calls (list 0)))
    (cons (lambda ()
            (setcar calls (1+ (car calls)))
            (if probe (funcall probe))
            (or (null limit) (< (car calls) limit)))
          calls)))

(define-test errors
  ;; Each row: the state to start from, the form, and the error it signals.
  (dolist (row (list (list (lambda () (start-kbd-macro nil)) (lambda () (start-kbd-macro nil))
                           '(error "Already defining kbd macro"))
                     (list (lambda () (setq last-kbd-macro 'm)) (lambda () (start-kbd-macro t t))
                           '(wrong-type-argument arrayp m))
                     (list (lambda () (setq last-kbd-macro '(97))) (lambda () (start-kbd-macro t))
                           '(wrong-type-argument arrayp (97)))
                     (list #'macros-test-ignore (lambda () (end-kbd-macro))
                           '(error "Not defining kbd macro"))
                     (list (lambda () (start-kbd-macro nil)) (lambda () (end-kbd-macro 2.0))
                           '(wrong-type-argument fixnump 2.0))
                     (list (lambda () (start-kbd-macro nil)) (lambda () (call-last-kbd-macro))
                           (list 'error (format-message "Can't execute anonymous macro while defining one")))
                     (list (lambda () (setq last-kbd-macro nil)) (lambda () (call-last-kbd-macro))
                           '(error "No kbd macro has been defined"))
                     (list #'macros-test-ignore (lambda () (execute-kbd-macro 5))
                           '(error "Keyboard macros must be strings or vectors"))
                     (list #'macros-test-ignore (lambda () (execute-kbd-macro '(97)))
                           '(error "Keyboard macros must be strings or vectors"))
                     (list #'macros-test-ignore (lambda () (execute-kbd-macro (make-symbol "no-function")))
                           '(error "Keyboard macros must be strings or vectors"))))
    (macros-test-idle)
    (funcall (car row))
    (check (equal (macros-test-error (nth 1 row)) (nth 2 row))))
  ;; A bad REPEAT leaves the definition running; a failed append starts none.
  (macros-test-idle)
  (start-kbd-macro nil)
  (macros-test-error (lambda () (end-kbd-macro "3")))
  (check (eq defining-kbd-macro t))
  (macros-test-idle)
  (setq last-kbd-macro 'm)
  (macros-test-error (lambda () (start-kbd-macro t t)))
  (check-not defining-kbd-macro)
  ;; A refused macro runs no termination hook: nothing was started.
  (setq kbd-macro-termination-hook (list #'macros-test-count-hook))
  (macros-test-error (lambda () (execute-kbd-macro 5)))
  (check (= macros-test-hook-runs 0))
  (macros-test-idle))

(define-test definition
  (macros-test-idle)
  ;; Keys stored for a command that never finished are not part of the macro.
  (check-not (start-kbd-macro nil))
  (check (eq defining-kbd-macro t))
  (store-kbd-macro-event ?x)
  (check-not (end-kbd-macro))
  (check-not defining-kbd-macro)
  (check (equal last-kbd-macro []))
  ;; Appending copies the old macro, a unibyte string's bytes with bit 7
  ;; becoming meta characters; with NO-EXEC it is not replayed.
  (dolist (row (list (list "a\341" [97 134217825])
                     (list (string-to-multibyte "\341") [4194273])
                     (list (string #x1e1 #x80) (vector #x1e1 134217728))
                     (list [f1 (mouse-1) 200] [f1 (mouse-1) 200])
                     (list "" [])))
    (setq macros-test-hook-runs 0)
    (setq kbd-macro-termination-hook (list #'macros-test-count-hook))
    (setq last-kbd-macro (car row))
    (start-kbd-macro t t)
    (check (eq defining-kbd-macro t))
    (end-kbd-macro)
    (check (equal last-kbd-macro (nth 1 row)))
    (check (= macros-test-hook-runs 0)))
  ;; Without NO-EXEC the old macro is replayed once, before the definition starts.
  (macros-test-idle)
  (let ((seen nil))
    (setq kbd-macro-termination-hook
          (list (lambda () (setq seen (cons (list executing-kbd-macro defining-kbd-macro) seen)))))
    (setq last-kbd-macro [])
    (start-kbd-macro t)
    (check (equal seen '((nil nil))))
    (check (eq defining-kbd-macro t)))
  (macros-test-idle)
  ;; discard-input drops the unfinished keys and ends the definition.
  (setq last-kbd-macro "ab")
  (start-kbd-macro t t)
  (store-kbd-macro-event ?c)
  (discard-input)
  (check-not defining-kbd-macro)
  (check (equal last-kbd-macro [97 98]))
  ;; Storing outside a definition records nothing.
  (store-kbd-macro-event ?z)
  (start-kbd-macro t t)
  (cancel-kbd-macro-events)
  (end-kbd-macro)
  (check (equal last-kbd-macro [97 98])))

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
  ;; During an iteration the macro is executing from its start; afterwards
  ;; the variables are as they were.
  (let* ((seen nil)
         (m (vector 'ignore))
         (counter (macros-test-counter
                   2 (lambda ()
                       (setq seen (cons (list executing-kbd-macro executing-kbd-macro-index) seen))
                       (setq executing-kbd-macro-index 7)))))
    (setq real-this-command 'before)
    (execute-kbd-macro m 0 (car counter))
    (check (equal seen (list (list m 0) (list m 0))))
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

;;; macros_test.ol ends here
