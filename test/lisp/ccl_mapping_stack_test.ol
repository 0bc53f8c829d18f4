;;; ccl_mapping_stack_test.ol --- the machine's stack of nested map sets  -*- lexical-binding: t -*-

(load (concat harness-fixtures "ccl-asm.ol") nil t)

(define-test mapping-stack
  ;; M nested sets: the base entry and 29 sets fit the 30 entries, a 30th does not.
  (let ((m3 (register-code-conversion-map 'ccl-t-m4 [0 10 11 12])))
    (dolist (row '((1 t) (29 t) (30 nil) (40 nil)))
      (let* ((m (car row))
             (ids (append (mapcar (lambda (i) (- i m)) (ccl-range 0 (1- m))) (list m3)))
             (r (condition-case nil (ccl-t-map-run 17 ids '(1 0)) (error 'error))))
        (check (equal (list m (not (eq r 'error))) row))
        (if (car (cdr row)) (check (equal (list m (car r)) (list m 11))))))))

;;; ccl_mapping_stack_test.ol ends here
