;;; ccl_programs_test.ol --- program and map registries, calls, maps, resumption  -*- lexical-binding: t -*-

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
