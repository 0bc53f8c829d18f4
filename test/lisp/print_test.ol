;;; print_test.ol --- the printer's output read back  -*- lexical-binding: t -*-

(define-test comma-shorthands-read-back
  ;; Each row: an object and its printed form, which must read back `equal'.
  (dolist (row '(((\` (a (\, x))) "`(a ,x)")
                 ((\` (a (\, @x))) "`(a , @x)")
                 ((\` (a (\,@ @x))) "`(a ,@@x)")
                 ((\` (a (\,@ x))) "`(a ,@x)")
                 ((\` (\` (a (\, (\, @x))))) "``(a ,, @x)")
                 ((\` (\, @)) "`, @")
                 ((\` (\, \@x)) "`, @x")
                 ((\, @x) "(\\, @x)")))
    (let ((printed (prin1-to-string (car row))))
      (check (equal printed (car (cdr row))))
      (check (equal (car (read-from-string printed)) (car row))))))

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
