;;; ccl_programs_test.ol --- the program and map registries  -*- lexical-binding: t -*-

(load (concat harness-fixtures "ccl-asm.ol") nil t)

(define-test registration
  (let ((i (register-ccl-program 'ccl-t-one [0 2 22])))
    (check (integerp i))
    (check (eq (get 'ccl-t-one 'ccl-program-idx) i))
    (check (eq (register-ccl-program 'ccl-t-one (ccl-asm 0 0 '((o 1 1 7) (w 22)))) i))
    (check (eq (get 'ccl-t-one 'ccl-program-idx) i))
    (check (equal (ccl-regs 'ccl-t-one nil) '(0 7 0 0 0 0 0 0))))
  (check (ccl-program-p 'ccl-t-one))
  (check (ccl-program-p [0 2 22]))
  (dolist (x '(ccl-t-never-registered "s" 5 [0 2] [0 2 "x"] [-1 2 22] [0 3 22] [0 -1 22] [0 2 ccl-t-no-id]))
    (check-not (ccl-program-p x)))
  (dolist (bad '([0 2] [0 2 "x"] [-1 2 22] [0 3 22] [0 2 (1 . 2)]))
    (check (equal (cons bad (ccl-error (lambda () (register-ccl-program 'ccl-t-bad bad))))
                  (cons bad '(error "Error in CCL program")))))
  (check-error wrong-type-argument (register-ccl-program "name" nil))
  (check-error wrong-type-argument (register-ccl-program 'ccl-t-bad "prog"))
  ;; A symbol with no id registers unresolved and resolves once it has one.
  (register-ccl-program 'ccl-t-late (vector 0 0 1 'ccl-t-late-id 22))
  (check (equal (ccl-error (lambda () (ccl-regs 'ccl-t-late nil))) '(error "Invalid CCL program")))
  (put 'ccl-t-late-id 'translation-table-id 5)
  (check (equal (ccl-regs 'ccl-t-late nil) '(0 0 0 0 0 0 0 0)))
  (put 'ccl-t-cons-id 'my-prop (+ 1 (ash 7 8)))
  (check (equal (ccl-regs (vector 0 0 (cons 'ccl-t-cons-id 'my-prop) 22) '(3)) '(7 0 0 0 0 0 0 0)))
  ;; Past the 32 first slots the table grows and keeps counting.
  (let ((last nil) (consecutive t))
    (dotimes (k 40)
      (let ((i (register-ccl-program (intern (format "ccl-t-many-%d" k)) (ccl-asm 0 0 `((o 1 0 ,k) (w 22))))))
        (if (and last (/= i (1+ last))) (setq consecutive nil))
        (setq last i)))
    (check consecutive)
    (check (> last 32))
    (check (equal (car (ccl-regs 'ccl-t-many-39 nil)) 39))))

(define-test map-registration
  (let ((i (register-code-conversion-map 'ccl-t-map [0 1 2])))
    (check (eq (get 'ccl-t-map 'code-conversion-map-id) i))
    (check (equal (get 'ccl-t-map 'code-conversion-map) [0 1 2]))
    (check (eq (register-code-conversion-map 'ccl-t-map [5 6]) i))
    (check (equal (cdr (aref code-conversion-map-vector i)) [5 6])))
  (let ((ids (mapcar (lambda (k) (register-code-conversion-map (intern (format "ccl-t-map-%d" k)) [0 k]))
                     (ccl-range 0 20))))
    (check (equal ids (ccl-range (car ids) (+ (car ids) 20)))))
  (check-error wrong-type-argument (register-code-conversion-map "m" [0]))
  (check-error wrong-type-argument (register-code-conversion-map 'ccl-t-map '(0)))
  (let ((code-conversion-map-vector nil))
    (check (equal (ccl-error (lambda () (register-code-conversion-map 'ccl-t-map [0])))
                  '(error "Invalid code-conversion-map-vector")))))

;;; ccl_programs_test.ol ends here
