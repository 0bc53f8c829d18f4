;;; macros_test.ol --- defining and storing keyboard macros, and the errors of the commands  -*- lexical-binding: t -*-

(load (concat harness-fixtures "macros-helpers.ol") nil t)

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

;;; macros_test.ol ends here
