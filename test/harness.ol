;;; harness.ol --- the Lisp test harness  -*- lexical-binding: t -*-

;; (define-test NAME BODY...) registers a test; (check FORM), (check-not FORM)
;; and (check-error SYMBOL FORM) state what must hold; (harness-skip REASON)
;; ends a test whose precondition is missing.  `harness-report' runs every
;; test of the file, prints "N passed, N failed" (and ", N skipped" when a
;; test skipped) and exits 1 when a check failed, else 77 when a test
;; skipped, else 0: so the test runner shows a file with a skipped test as
;; skipped, unless something in it failed.  A failing check prints its form
;; and the values it saw; a test that makes no check at all fails, unless
;; it skipped.  The test runner loads a test file with `harness-load'.

;; The evaluator expands a macro call each time it evaluates it, so what runs
;; per check or per test uses no macro (backquote, `dolist', `when'): under
;; collection stress, expanding a backquote costs a thousand times what the
;; check itself does.

(defvar harness--tests nil "Registered tests, newest first: (NAME . FUNCTION).")
(defvar harness--passed 0)
(defvar harness--failed 0)
(defvar harness--skipped 0 "Tests that called `harness-skip'.")
(defvar harness--test nil "The name of the running test.")
(defvar harness-fixtures nil
  "The directory holding the copy of test/lisp/fixtures that tests may use.
The test runner sets it to a copy in the build tree: the source tree may be
read-only.")

(defmacro define-test (name &rest body)
  "Register the test NAME, whose BODY makes checks."
  ;; No backquote: its expansion would be walked at every load of this file.
  (list 'setq 'harness--tests
        (list 'cons (list 'cons (list 'quote name) (list 'function (cons 'lambda (cons nil body))))
              'harness--tests)))

(defun harness--say (&rest items)
  "Print ITEMS (strings as text, other objects as read syntax) and a newline."
  (while items
    (if (stringp (car items)) (princ (car items)) (prin1 (car items)))
    (setq items (cdr items)))
  (terpri))

(defun harness--fail (form &rest details)
  (setq harness--failed (1+ harness--failed))
  (apply #'harness--say "FAIL " harness--test ": " form details))

(defun harness--pass ()
  (setq harness--passed (1+ harness--passed)))

(defun harness--plain-function-p (symbol)
  "Non-nil when SYMBOL names a function that evaluates all its arguments."
  (and (symbolp symbol) (fboundp symbol)
       (let ((f (indirect-function symbol)))
         (not (or (and (consp f) (eq (car f) 'macro))
                  (and (subrp f) (eq (cdr (subr-arity f)) 'unevalled))
                  (eq (car-safe f) 'autoload))))))

(defun harness--check (form want-true value args)
  "Check FORM, which gave VALUE; ARGS, when non-nil, are the argument values it saw."
  (if (if want-true value (not value))
      (harness--pass)
    (if args
        (harness--fail form "\n    arguments: " args "\n    value: " value)
      (harness--fail form "\n    value: " value))))

(defun harness--check-call (form want-true function args)
  "Check FORM, a call of FUNCTION on the values ARGS."
  (harness--check form want-true (apply function args) (or args '(none))))

;; The expansion is kept small: under collection stress, walking it when the
;; file loads costs more than running it.
(defun harness--expand-check (form want-true)
  (if (and (consp form) (harness--plain-function-p (car form)))
      (list 'harness--check-call (list 'quote form) want-true (list 'function (car form)) (cons 'list (cdr form)))
    (list 'harness--check (list 'quote form) want-true form nil)))

(defmacro check (form)
  "FORM must give non-nil."
  (harness--expand-check form t))

(defmacro check-not (form)
  "FORM must give nil."
  (harness--expand-check form nil))

(defun harness--check-error (symbol err form)
  (if (eq (car err) symbol)
      (harness--pass)
    (harness--fail form "\n    wrong error: " err)))

(defmacro check-error (symbol form)
  "FORM must signal an error whose symbol is SYMBOL."
  (let ((err (make-symbol "err")))
    (list 'condition-case err
          (list 'harness--fail (list 'quote form) "\n    no error; value: " form)
          (list 'error (list 'harness--check-error (list 'quote symbol) err (list 'quote form))))))

(defun harness-skip (reason)
  "End the running test as skipped, REASON (a string) saying what it lacks.
The checks it made before still count."
  (throw 'harness--skip reason))

(defun harness--run (tests)
  "Run TESTS, a list of (NAME . FUNCTION), counting their checks."
  (while tests
    (let ((test (car tests))
          (checks (+ harness--passed harness--failed)))
      (setq harness--test (car test))
      (condition-case err
          ;; A throw passes the test's own condition-case forms by.
          (let ((skipped (catch 'harness--skip (funcall (cdr test)) nil)))
            (if skipped
                (progn (setq harness--skipped (1+ harness--skipped))
                       (harness--say "SKIP " harness--test ": " skipped))
              ;; A test that checks nothing states nothing: it cannot fail.
              (if (= checks (+ harness--passed harness--failed))
                  (harness--fail "the test makes no checks"))))
        (error (harness--fail (car test) "\n    unexpected error: " err))))
    (setq tests (cdr tests))))

(defun harness--summary ()
  (concat (number-to-string harness--passed) " passed, "
          (number-to-string harness--failed) " failed"
          (if (> harness--skipped 0) (concat ", " (number-to-string harness--skipped) " skipped") "")))

(defun harness--exit-status ()
  (if (> harness--failed 0) 1 (if (> harness--skipped 0) 77 0)))

(defun harness--expand-unstressed (expand)
  "EXPAND, a loader's expander, running with no collection at every safe point."
  (lambda (form full-p)
    (let ((garbage-collection-stress nil))
      (funcall expand form full-p))))

(defun harness-load (file)
  "Load the test FILE as `-l' does.  In the collection-stress build its
macros are expanded without a collection at every safe point, which costs
most of such a load and checks again only what the build's dump step checks
(every shipped Lisp file expanded under stress); the forms still run under
stress, even where the process started without it (as the stress pass
starts them: a start from the dump under the stress is the same in every
entry and costs more than most files' tests)."
  (if (boundp 'garbage-collection-stress)
      (let ((expand (symbol-function 'internal-macroexpand-for-load)))
        (setq garbage-collection-stress t)
        (unwind-protect
            (progn (fset 'internal-macroexpand-for-load (harness--expand-unstressed expand))
                   (load file nil t))
          (fset 'internal-macroexpand-for-load expand)))
    (load file nil t)))

(defun harness-report ()
  "Run every registered test, print the totals and exit with the verdict."
  (harness--run (reverse harness--tests))
  (harness--say (harness--summary))
  (kill-rerid (harness--exit-status)))

;;; harness.ol ends here
