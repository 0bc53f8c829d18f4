;;; ccl_calls_test.ol --- running programs: argument errors and calls between programs  -*- lexical-binding: t -*-

(load (concat harness-fixtures "ccl-asm.ol") nil t)

(define-test primitive-errors
  (check (equal (ccl-error (lambda () (ccl-execute [0 2 22] [1 2]))) '(error "Length of vector REGISTERS is not 8")))
  (check (equal (ccl-error (lambda () (ccl-execute 'ccl-t-none (make-vector 8 0)))) '(error "Invalid CCL program")))
  (check (equal (ccl-error (lambda () (ccl-execute nil (make-vector 8 0)))) '(error "Invalid CCL program")))
  (check-error wrong-type-argument (ccl-execute [0 2 22] "regs"))
  (check (equal (ccl-error (lambda () (ccl-execute-on-string [1 2 22] (make-vector 8 nil) "")))
                '(error "Length of vector STATUS is not 9")))
  (check-error wrong-type-argument (ccl-execute-on-string [1 2 22] (make-vector 9 nil) 'str))
  (check (equal (ccl-error (lambda () (ccl-out (vector 1 2 (+ 4 (ash 100 8)) 22) "a"))) '(error "Error in CCL program at 2th code")))
  ;; Registers that are no 32-bit integers start as 0; nil in STATUS becomes 0.
  (check (equal (ccl-regs [0 2 22] `(a 1.5 3 ,(* 4611686018427387904 4) 4294967296 -2147483648))
                '(0 0 3 0 0 -2147483648 0 0)))
  (let ((status (make-vector 9 nil)))
    (ccl-out [1 2 22] "abc" status)
    (check (equal status [0 0 0 0 0 0 0 0 2]))))

(define-test calls
  (register-ccl-program 'ccl-t-sub (ccl-asm 0 0 '((o 1 3 42) (w 22))))
  (let ((idx (get 'ccl-t-sub 'ccl-program-idx)))
    (check (equal (ccl-regs (ccl-asm 0 0 `((o 19 0 ,idx) (o 1 4 1) (w 22))) nil) '(0 0 0 42 1 0 0 0)))
    (check (equal (ccl-regs (ccl-asm 0 0 `((w 19 1) ,idx (o 1 4 1) (w 22))) nil) '(0 0 0 42 1 0 0 0))))
  ;; r0 levels of recursion: 256 are allowed, the 257th call fails.
  (register-ccl-program 'ccl-t-rec nil)
  (register-ccl-program 'ccl-t-rec (vector 0 0 (+ 23 (ash 1 14)) 1 (+ 5 (ash 2 8)) 51 'ccl-t-rec 22))
  (check (equal (ccl-regs (vector 0 0 51 'ccl-t-rec 22) '(256)) '(0 0 0 0 0 0 0 0)))
  (check (equal (car (ccl-error (lambda () (ccl-regs (vector 0 0 51 'ccl-t-rec 22) '(257))))) 'error))
  ;; A failed call deep down reports the outermost caller's position.
  (check (equal (ccl-error (lambda () (ccl-regs (vector 0 0 1 51 'ccl-t-rec 22) '(300))))
                '(error "Error in CCL program at 5th code")))
  ;; The end of input inside a subprogram goes to its own eof address.
  (register-ccl-program 'ccl-t-eof (ccl-asm 1 'e '((o 12 0 0) (w 22) e (o 20 0 ?E) (w 22))))
  (check (equal (ccl-out (vector 1 2 51 'ccl-t-eof (+ (ash ?M 8) 20) 22) "" nil nil t) "EM")))

;;; ccl_calls_test.ol ends here
