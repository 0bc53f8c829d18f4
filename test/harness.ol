;;; harness.ol --- the Lisp test harness  -*- lexical-binding: t -*-

;; (define-test NAME BODY...) registers a test; (check FORM), (check-not FORM)
;; and (check-error SYMBOL FORM) state what must hold; `harness-report' runs
;; every test of the file, prints "N passed, N failed" and exits with the
;; failure status.  A failing check prints its form and the values it saw.

(defvar harness--tests nil "Registered tests, newest first: (NAME . FUNCTION).")
(defvar harness--passed 0)
(defvar harness--failed 0)
(defvar harness--test nil "The name of the running test.")

(defmacro define-test (name &rest body)
  "Register the test NAME, whose BODY makes checks."
  `(setq harness--tests (cons (cons ',name (lambda () ,@body)) harness--tests)))

(defun harness--say (&rest items)
  "Print ITEMS (strings as text, other objects as read syntax) and a newline."
  (dolist (item items)
    (if (stringp item) (princ item) (prin1 item)))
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

(defun harness--check (form want-true thunk args)
  "Check FORM: call THUNK; when ARGS is non-nil they are the argument values seen."
  (let ((value (funcall thunk)))
    (if (if want-true value (not value))
        (harness--pass)
      (if args
          (harness--fail form "\n    arguments: " args "\n    value: " value)
        (harness--fail form "\n    value: " value)))))

(defun harness--expand-check (form want-true)
  (if (and (consp form) (harness--plain-function-p (car form)))
      (let ((vals (make-symbol "vals")))
        `(let ((,vals (list ,@(cdr form))))
           (harness--check ',form ,want-true
                           (lambda () (apply #',(car form) ,vals))
                           (or ,vals '(none)))))
    `(harness--check ',form ,want-true (lambda () ,form) nil)))

(defmacro check (form)
  "FORM must give non-nil."
  (harness--expand-check form t))

(defmacro check-not (form)
  "FORM must give nil."
  (harness--expand-check form nil))

(defmacro check-error (symbol form)
  "FORM must signal an error whose symbol is SYMBOL."
  `(condition-case err
       (progn
         (harness--fail ',form "\n    no error; value: " ,form))
     (error (if (eq (car err) ',symbol)
                (harness--pass)
              (harness--fail ',form "\n    wrong error: " err)))))

(defun harness-report ()
  "Run every registered test, print the totals and exit."
  (dolist (test (reverse harness--tests))
    (setq harness--test (car test))
    (condition-case err
        (funcall (cdr test))
      (error (harness--fail (car test) "\n    unexpected error: " err))))
  (harness--say (number-to-string harness--passed) " passed, "
                (number-to-string harness--failed) " failed")
  (kill-rerid (if (= harness--failed 0) 0 1)))

;;; harness.ol ends here
