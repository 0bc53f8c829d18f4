;;; harness_test.ol --- what the test harness counts and reports  -*- lexical-binding: t -*-

(defun harness-test-output (thunk)
  "Call THUNK with standard output going to a fresh buffer: (VALUE OUTPUT)."
  (let ((buffer (get-buffer-create " *harness-test*"))
        (here (current-buffer)))
    (set-buffer buffer)
    (delete-region (point-min) (point-max))
    (set-buffer here)
    (let ((value (let ((standard-output buffer)) (funcall thunk))))
      (set-buffer buffer)
      (prog1 (list value (buffer-string))
        (set-buffer here)))))

(defun harness-test-outcome (tests)
  "Run TESTS, a list of (NAME . FUNCTION), in a harness of their own.
The value is (PASSED FAILED SKIPPED OUTPUT)."
  (let ((harness--passed 0) (harness--failed 0) (harness--skipped 0) (harness--test nil))
    (let ((output (harness-test-output (lambda () (harness--run tests)))))
      (list harness--passed harness--failed harness--skipped (nth 1 output)))))

(defun harness-test-report (tests)
  "Run `harness-report' on TESTS, a list of (NAME . FUNCTION), in a harness of
their own, catching its exit: (EXIT-STATUS OUTPUT)."
  (let ((harness--tests (reverse tests)) (harness--passed 0) (harness--failed 0) (harness--skipped 0)
        (harness--test nil)
        (exit (symbol-function 'kill-rerid)))
    (fset 'kill-rerid (lambda (&optional status) (throw 'harness-test-exit status)))
    (unwind-protect
        (harness-test-output (lambda () (catch 'harness-test-exit (harness-report) 'no-exit)))
      (fset 'kill-rerid exit))))

(defvar harness-test-cases
  ;; Each row: a test's name, its function, then what running it alone counts
  ;; and prints.
  (list
   (list 'passes (lambda () (check (= 1 1)) (check-not (= 1 2)))
         2 0 0 "")
   (list 'no-checks (lambda () (+ 1 2))
         0 1 0 "FAIL no-checks: the test makes no checks\n")
   (list 'signals (lambda () (car 1))
         0 1 0 "FAIL signals: signals\n    unexpected error: (wrong-type-argument listp 1)\n")
   ;; A check before the error counts; the error does not also count as
   ;; a test without checks.
   (list 'checks-then-signals (lambda () (check t) (signal 'error (list "late")))
         1 1 0 "FAIL checks-then-signals: checks-then-signals\n    unexpected error: (error \"late\")\n")
   (list 'failing-call (lambda () (check (= 1 (+ 1 1))))
         0 1 0 "FAIL failing-call: (= 1 (+ 1 1))\n    arguments: (1 2)\n    value: nil\n")
   (list 'failing-check-not (lambda () (check-not (car (list 'x))))
         0 1 0 "FAIL failing-check-not: (car (list 'x))\n    arguments: ((x))\n    value: x\n")
   ;; A special form shows only its value.
   (list 'failing-special-form (lambda () (check (if nil t)))
         0 1 0 "FAIL failing-special-form: (if nil t)\n    value: nil\n")
   (list 'right-error (lambda () (check-error wrong-type-argument (car 1)))
         1 0 0 "")
   (list 'wrong-error (lambda () (check-error void-variable (car 1)))
         0 1 0 "FAIL wrong-error: (car 1)\n    wrong error: (wrong-type-argument listp 1)\n")
   (list 'no-error (lambda () (check-error error (+ 1 2)))
         0 1 0 "FAIL no-error: (+ 1 2)\n    no error; value: 3\n")
   ;; A skip needs no check; the checks before it still count, the rest of
   ;; the test does not run, and the test's own handlers do not catch it.
   (list 'skips (lambda () (harness-skip "no frobnicator here"))
         0 0 1 "SKIP skips: no frobnicator here\n")
   (list 'checks-then-skips (lambda () (check t) (check nil) (harness-skip "later") (check nil))
         1 1 1 "FAIL checks-then-skips: nil\n    value: nil\nSKIP checks-then-skips: later\n")
   (list 'skips-in-a-handler (lambda () (condition-case nil (harness-skip "inside") (error (check nil))))
         0 0 1 "SKIP skips-in-a-handler: inside\n")))

(define-test harness-counts-and-reports
  (dolist (row harness-test-cases)
    (let ((outcome (harness-test-outcome (list (cons (nth 0 row) (nth 1 row))))))
      (check (equal outcome (nthcdr 2 row))))))

(define-test harness-runs-tests-in-order
  ;; Counts add up over tests, and each failure names its own test.
  (check (equal (harness-test-outcome (list (cons 'one (lambda () (check nil)))
                                            (cons 'two (lambda () nil))
                                            (cons 'three (lambda () (check t)))))
                '(1 2 0 "FAIL one: nil\n    value: nil\nFAIL two: the test makes no checks\n"))))

(define-test harness-exit-status
  ;; The test runner takes 77 for skipped: a file shows so only when a test
  ;; skipped and none failed.
  (let ((pass (cons 'a (lambda () (check t))))
        (skip (cons 'b (lambda () (harness-skip "none"))))
        (fail (cons 'c (lambda () (check nil)))))
    (dolist (row (list (list (list pass) 0 "1 passed, 0 failed\n")
                       (list (list pass skip) 77 "SKIP b: none\n1 passed, 0 failed, 1 skipped\n")
                       (list (list skip fail) 1 "SKIP b: none\nFAIL c: nil\n    value: nil\n0 passed, 1 failed, 1 skipped\n")
                       (list (list fail) 1 "FAIL c: nil\n    value: nil\n0 passed, 1 failed\n")))
      (check (equal (harness-test-report (car row)) (cdr row))))))

;;; harness_test.ol ends here
