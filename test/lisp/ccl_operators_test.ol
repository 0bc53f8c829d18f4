;;; ccl_operators_test.ol --- the conversion machine's arithmetic and code-conversion operators  -*- lexical-binding: t -*-

(load (concat harness-fixtures "ccl-asm.ol") nil t)

(defun ccl-test-op (op l m)
  "(TARGET R7) of r2 = L OP M by the register form, or `error'."
  (condition-case nil
      (let ((r (ccl-regs (ccl-asm 0 0 `((w 26 2 0 1 ,op) (w 22))) (list l m 0 0 0 0 0 -9))))
        (list (nth 2 r) (nth 7 r)))
    (error 'error)))

(defun ccl-test-self (op l m)
  "(R0 R7) of r0 = r0 OP M by the self register form, or `error'."
  (condition-case nil
      (let ((r (ccl-regs (ccl-asm 0 0 `((w 24 0 1 0 ,op) (w 22))) (list l m 0 0 0 0 0 -9))))
        (list (nth 0 r) (nth 7 r)))
    (error 'error)))

(define-test operators
  ;; (OP L M TARGET R7); R7 -9 is untouched.
  (dolist (row '((0 5 3 8 -9) (0 2147483647 1 -2147483648 -9) (1 5 7 -2 -9) (2 -3 4 -12 -9) (2 65536 65536 0 -9)
                 (3 7 2 3 -9) (3 -7 2 -3 -9) (3 -2147483648 -1 -2147483648 -9)
                 (4 -7 2 -1 -9) (4 7 -1 0 -9) (4 -2147483648 -1 0 -9)
                 (5 12 10 8 -9) (6 12 10 14 -9) (7 12 10 6 -9)
                 (8 1 4 16 -9) (8 1 31 -2147483648 -9) (8 1 32 0 -9) (8 1 40 0 -9)
                 (9 -256 4 -16 -9) (9 -1 40 -1 -9) (9 1073741824 40 0 -9) (9 1073741824 30 1 -9)
                 (10 #x12 #x34 #x1234 -9) (11 #x1234 0 #x12 #x34) (11 -1 0 -1 #xff)
                 (12 17 5 3 2) (12 -17 5 -3 -2) (12 7 -1 -7 0) (12 -2147483648 -1 -2147483648 0)
                 (16 1 2 1 -9) (16 2 1 0 -9) (17 1 2 0 -9) (17 2 1 1 -9) (18 2 2 1 -9) (18 2 3 0 -9)
                 (19 2 2 1 -9) (19 3 2 0 -9) (20 1 2 0 -9) (20 2 2 1 -9) (21 1 2 1 -9) (21 2 2 0 -9)
                 (22 #x88 #x9f #x30 #x21) (22 #x81 #x40 #x21 #x21) (22 #xe0 #x40 #x5f #x21)
                 (23 #x30 #x21 #x88 #x9f) (23 #x21 #x21 #x81 #x40) (23 #x5f #x21 #xe0 #x40)))
    (check (equal (list (car row) (ccl-test-op (nth 0 row) (nth 1 row) (nth 2 row)))
                  (list (car row) (list (nth 3 row) (nth 4 row))))))
  ;; Invalid operands and operators.
  (dolist (row '((3 1 0) (4 1 0) (12 1 0) (8 1 -1) (9 1 -1) (13 1 1) (15 1 1) (24 1 1) (31 1 1)))
    (check (equal (cons row (ccl-test-op (nth 0 row) (nth 1 row) (nth 2 row))) (cons row 'error))))
  ;; The self forms: the same but for the code conversions and the -1 corners.
  (dolist (row '((0 5 3 (8 -9)) (3 -2147483648 -1 (-2147483648 -9)) (12 7 -1 (-7 0)) (12 17 5 (3 2))
                 (11 #x1234 0 (#x12 #x34)) (22 #x88 #x9f error) (23 #x30 #x21 error) (3 1 0 error)))
    (check (equal (list row (ccl-test-self (nth 0 row) (nth 1 row) (nth 2 row))) (list row (nth 3 row)))))
  ;; The constant forms take M from the following word.
  (check (equal (ccl-regs (ccl-asm 0 0 '((w 25 2 0 0 1) 10 (w 23 0 0 0 2) -3 (w 22))) '(50))
                '(-150 0 40 0 0 0 0 0))))

;;; ccl_operators_test.ol ends here
