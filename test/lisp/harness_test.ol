;;; harness_test.ol --- what the test harness counts and reports  -*- lexical-binding: t -*-

(defun harness-test-outcome (tests)
  "Run TESTS, a list of (NAME . FUNCTION), in a harness of their own.
The value is (PASSED FAILED OUTPUT)."
  (let ((harness--passed 0) (harness--failed 0) (harness--test nil)
        (buffer (get-buffer-create " *harness-test*"))
        (here (current-buffer)))
    (set-buffer buffer)
    (delete-region (point-min) (point-max))
    (set-buffer here)
    (let ((standard-output buffer))
      (harness--run tests))
    (set-buffer buffer)
    (prog1 (list harness--passed harness--failed (buffer-string))
      (set-buffer here))))

(defvar harness-test-cases
  ;; Each row: a test's name, its function, then what running it alone counts
  ;; and prints.
  (list
   (list 'passes (lambda () (check (= 1 1)) (check-not (= 1 2)))
         2 0 "")
   (list 'no-checks (lambda () (+ 1 2))
         0 1 "FAIL no-checks: the test makes no checks\n")
   (list 'signals (lambda () (car 1))
         0 1 "FAIL signals: signals\n    unexpected error: (wrong-type-argument listp 1)\n")
   ;; A check before the error counts; the error does not also count as
   ;; a test without checks.
   (list 'checks-then-signals (lambda () (check t) (signal 'error (list "late")))
         1 1 "FAIL checks-then-signals: checks-then-signals\n    unexpected error: (error \"late\")\n")
   (list 'failing-call (lambda () (check (= 1 (+ 1 1))))
         0 1 "FAIL failing-call: (= 1 (+ 1 1))\n    arguments: (1 2)\n    value: nil\n")
   (list 'failing-check-not (lambda () (check-not (car (list 'x))))
         0 1 "FAIL failing-check-not: (car (list 'x))\n    arguments: ((x))\n    value: x\n")
   ;; A special form shows only its value.
   (list 'failing-special-form (lambda () (check (if nil t)))
         0 1 "FAIL failing-special-form: (if nil t)\n    value: nil\n")
   (list 'right-error (lambda () (check-error wrong-type-argument (car 1)))
         1 0 "")
   (list 'wrong-error (lambda () (check-error void-variable (car 1)))
         0 1 "FAIL wrong-error: (car 1)\n    wrong error: (wrong-type-argument listp 1)\n")
   (list 'no-error (lambda () (check-error error (+ 1 2)))
         0 1 "FAIL no-error: (+ 1 2)\n    no error; value: 3\n")))

(define-test harness-counts-and-reports
  (dolist (row harness-test-cases)
    (let ((outcome (harness-test-outcome (list (cons (nth 0 row) (nth 1 row))))))
      (check (equal outcome (nthcdr 2 row))))))

(define-test harness-runs-tests-in-order
  ;; Counts add up over tests, and each failure names its own test.
  (check (equal (harness-test-outcome (list (cons 'one (lambda () (check nil)))
                                            (cons 'two (lambda () nil))
                                            (cons 'three (lambda () (check t)))))
                '(1 2 "FAIL one: nil\n    value: nil\nFAIL two: the test makes no checks\n"))))

;;; harness_test.ol ends here
