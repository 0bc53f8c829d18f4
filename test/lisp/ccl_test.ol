;;; ccl_test.ol --- the conversion machine: register, jump and branch instructions  -*- lexical-binding: t -*-

(load (concat harness-fixtures "ccl-asm.ol") nil t)

(define-test register-instructions
  ;; Each row: ITEMS, registers in, registers out (first values; the rest 0).
  (dolist (row '((((w 0 3 1) (w 22)) (0 9) (0 9 0 9))                           ; set_register
                 (((o 1 2 -5) (w 22)) nil (0 0 -5))                              ; set_short_constant
                 (((w 2 1) 123456789 (w 22)) nil (0 123456789))                 ; set_constant
                 (((w 3 0 1 3) 10 20 30 (w 22)) (0 2) (30 2))                    ; set_array
                 (((w 3 0 1 3) 10 20 30 (w 22)) (7 3) (7 3))                     ; index out of range
                 (((w 3 0 1 3) 10 20 30 (w 22)) (7 -1) (7 -1))
                 (((j 4 0 x) (o 1 1 1) x (o 1 2 2) (w 22)) nil (0 0 2))          ; jump
                 (((j 5 0 x) (o 1 1 1) x (w 22)) (0) (0 0))                      ; jump_if_zero taken
                 (((j 5 0 x) (o 1 1 1) x (w 22)) (4) (4 1))                      ; not taken
                 (((o 13 0 2) (tbl a 0) (tbl b 1) (tbl c 2)
                   a (o 1 1 10) (j 4 0 fin) b (o 1 1 20) (j 4 0 fin) c (o 1 1 30) fin (w 22))
                  (1) (1 20))                                                    ; branch
                 (((o 13 0 2) (tbl a 0) (tbl b 1) (tbl c 2)
                   a (o 1 1 10) (j 4 0 fin) b (o 1 1 20) (j 4 0 fin) c (o 1 1 30) fin (w 22))
                  (-1) (-1 30))                                                  ; out of range: the last entry
                 (((j 27 0 x) 18 5 (o 1 1 1) x (w 22)) (5) (5 1 0 0 0 0 0 1))    ; r7 = 1: fall through
                 (((j 27 0 x) 18 5 (o 1 1 1) x (w 22)) (4) (4 0 0 0 0 0 0 0))    ; r7 = 0: jump
                 (((j 28 0 x) 16 2 (o 1 1 1) x (w 22)) (4 0 9) (4 1 9 0 0 0 0 1))))
    (check (equal (cons (car row) (ccl-regs (ccl-asm 0 0 (car row)) (nth 1 row)))
                  (cons (car row) (append (nth 2 row) (make-list (- 8 (length (nth 2 row))) 0))))))
  ;; Invalid words and targets end the run with an error, never a read outside the vector.
  (dolist (items '(((j 4 0 x) x) ((o 4 0 100)) ((o 4 0 -100)) ((w 2 1)) ((w 3 0 1 7) 1 2)
                   ((o 13 0 5) 0) ((j 28 0 x) 16 8 x (w 22)) ((j 27 0 x) 40 0 x (w 22))
                   ((w 31 0 0 0 5)) ((w 31 0 0 0 21)) (134217728) (-134217729) ((w 19 1) 1000)
                   ((o 19 0 -1)) ((o 6 0 0) (w 22)) ((o 12 0 0) (w 22))))
    (check (equal (cons items (car (ccl-error (lambda () (ccl-regs (ccl-asm 0 0 items) nil)))))
                  (cons items 'error))))
  (check (equal (ccl-error (lambda () (ccl-regs (ccl-asm 0 0 '((o 4 0 7))) nil)))
                '(error "Error in CCL program at 2th code")))
  (check (equal (ccl-error (lambda () (ccl-regs (ccl-asm 0 0 '((o 1 0 0) (o 4 0 7))) nil)))
                '(error "Error in CCL program at 3th code")))
  ;; A called program still holding an unresolved symbol fails on that word.
  (let ((idx (register-ccl-program 'ccl-test-unresolved (vector 0 0 'ccl-test-no-such-id 22))))
    (check (equal (car (ccl-error (lambda () (ccl-regs (ccl-asm 0 0 `((w 19 1) ,idx (w 22))) nil)))) 'error))))

;;; ccl_test.ol ends here
