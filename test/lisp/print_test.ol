;;; print_test.ol --- the printer's output read back  -*- lexical-binding: t -*-

(defconst print-test-comma-rows
  '(((\` (a (\, x))) "`(a ,x)")
    ((\` (a (\, @x))) "`(a , @x)")
    ((\` (a (\,@ @x))) "`(a ,@@x)")
    ((\` (a (\,@ x))) "`(a ,@x)")
    ((\` (\` (a (\, (\, @x))))) "``(a ,, @x)")
    ((\` (\, @)) "`, @")
    ((\` (\, \@x)) "`, @x")
    ((\, @x) "(\\, @x)"))
  "Objects and their printed forms, which must read back `equal'.")

(define-test comma-shorthands-read-back
  (let ((printed (mapcar (lambda (row) (prin1-to-string (car row))) print-test-comma-rows)))
    (check (equal printed (mapcar (lambda (row) (car (cdr row))) print-test-comma-rows)))
    (check (equal (mapcar (lambda (text) (car (read-from-string text))) printed)
                  (mapcar #'car print-test-comma-rows)))))

(define-test unreadable-objects-in-error-data
  ;; A report of an error whose data holds a mutex or a condition variable.
  (let ((m (make-mutex "mx")))
    (check (equal (prin1-to-string m) "#<mutex mx>"))
    (check (equal (prin1-to-string (make-condition-variable m "cv")) "#<condvar cv>"))
    (check (equal (condition-case err (thread-join m)
                    (wrong-type-argument (prin1-to-string err)))
                  "(wrong-type-argument threadp #<mutex mx>)"))
    (check (equal (error-message-string (list 'wrong-type-argument 'threadp m))
                  "Wrong type argument: threadp, #<mutex mx>"))))

;;; print_test.ol ends here
