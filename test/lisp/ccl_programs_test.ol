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

(defconst ccl-t-pairs
  (ccl-asm 1 'fin '(L (o 14 0 1) (o 14 1 0) (w 18 0 0 1 1) (j 4 0 L) fin (w 22)))
  "Writes the difference of each pair of input bytes; a byte without pair ends.")

(define-test resumption
  ;; With CONTINUE the rest of the text resumes where the first call stopped.
  (let ((whole (ccl-out ccl-t-pairs "mkzxqa!" nil nil t)))
    (check (equal whole (unibyte-string 2 2 16)))
    (dotimes (cut 8)
      (let* ((status (make-vector 9 nil))
             (a (ccl-out ccl-t-pairs (substring "mkzxqa!" 0 cut) status t t))
             (b (ccl-out ccl-t-pairs (substring "mkzxqa!" cut) status nil t)))
        (check (equal (list cut (concat a b)) (list cut whole))))))
  ;; STATUS[8] of 2 or past the program starts from the beginning.
  (dolist (ic '(2 100 -5 x))
    (check (equal (ccl-out (ccl-asm 1 0 '((o 20 0 ?a) (o 20 0 ?b) (w 22))) "" (vector 0 0 0 0 0 0 0 0 ic) nil t) "ab")))
  (check (equal (ccl-out (ccl-asm 1 0 '((o 20 0 ?a) (o 20 0 ?b) (w 22))) "" (vector 0 0 0 0 0 0 0 0 3) nil t) "b"))
  ;; Output beyond one block of room: every value once, also for strings.
  (let ((triple (ccl-asm 3 'fin '((j 12 0 L) L (o 6 0 0) (o 6 0 0) (j 7 0 L) (j 12 0 L) fin (w 22))))
        (text (apply #'unibyte-string (mapcar (lambda (k) (+ 32 (% k 90))) (ccl-range 0 2999)))))
    (check (equal (ccl-out triple text nil nil t)
                  (apply #'unibyte-string (apply #'append (mapcar (lambda (c) (list c c c)) (append text nil)))))))
  (let* ((s (make-string 700 ?q))
         (prog (ccl-asm 1 0 `((j 10 0 x) 700 (str ,s) x (j 10 0 y) 700 (wstr ,s) y (w 22)))))
    (check (equal (ccl-out prog "" nil nil t) (concat s s))))
  ;; A suspension inside a called program cannot be resumed from STATUS.
  (register-ccl-program 'ccl-t-reader (ccl-asm 0 0 '((o 12 0 0) (w 22))))
  (let ((main (ccl-asm 1 0 `((w 19 1) ,(get 'ccl-t-reader 'ccl-program-idx) (w 22)))))
    (check (equal (ccl-error (lambda () (ccl-out main "" nil t))) '(error "Error in CCL program at 2th code")))
    (check (equal (ccl-out main "z" nil t) ""))))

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

(defun ccl-t-map-run (op ids regs)
  "Registers after extended operation OP (16-18) over map IDS with REGS (r0 value, r1 index)."
  (ccl-regs (ccl-asm 0 0 (append (list (list 'w 31 0 1 0 op))
                                 (if (= op 18) ids (cons (length ids) ids))
                                 '((w 22))))
            regs))

(define-test maps
  (register-ccl-program 'ccl-t-map-prog (ccl-asm 0 0 '((o 1 3 42) (o 1 0 5) (w 22))))
  (let ((m1 (register-code-conversion-map 'ccl-t-m1 [10 100 t nil (1 . 7) ccl-t-map-prog "s" (a . b) lambda]))
        (m2 (register-code-conversion-map 'ccl-t-m2 [t 500 600 1000]))
        (m3 (register-code-conversion-map 'ccl-t-m3 [0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20])))
    ;; map_single: (VALUE) -> (r0 r1 r3)
    (dolist (row '((10 (100 0 0)) (11 (11 0 0)) (12 (12 -1 0)) (13 (7 0 0)) (14 (5 0 42)) (15 (15 -1 0))
                   (16 (16 0 0)) (9 (9 -1 0)) (19 (19 -1 0))))
      (let ((r (ccl-t-map-run 18 (list m1) (list (car row) 5))))
        (check (equal (list (car row) (list (nth 0 r) (nth 1 r) (nth 3 r))) row))))
    (let ((r (ccl-t-map-run 18 (list m2) '(600 5))))   ; only the START form counts here
      (check (equal (nth 1 r) -1)))
    (check (equal (nth 1 (ccl-t-map-run 18 '(1000) '(10 5))) -1))
    ;; iterate_multiple_map from map r1 on: (VALUE START) -> (r0 r1)
    (dolist (row '(((10 0) (100 0)) ((12 0) (13 2)) ((600 0) (500 1)) ((12 1) (13 2)) ((3 0) (4 2))
                   ((11 0) (11 0)) ((17 0) (17 0)) ((18 0) (19 2)) ((16 0) (17 2)) ((13 0) (7 0)) ((10 3) (10 -1)) ((10 -1) (10 -1))
                   ((1500 0) (1500 -1)) ((14 0) (5 0))))
      (let ((r (ccl-t-map-run 16 (list m1 m2 m3) (car row))))
        (check (equal (list (car row) (list (nth 0 r) (nth 1 r))) row))))
    (check (equal (car (ccl-error (lambda () (ccl-t-map-run 16 (list m1) '(15 0))))) 'error))
    ;; map_multiple: sets run in sequence on the value the one before produced.
    (dolist (row `(((,m1 ,m2) (10 0) 100)           ; the first map with a value ends the top set
                   ((-1 ,m3 -1 ,m3) (5 0) 7)         ; m3 adds one
                   ((-1 ,m1 -1 ,m3) (13 0) 8)
                   ((-1 ,m1 -1 ,m3) (10 0) 100)      ; a set without value ends the enclosing one
                   ((-2 ,m2 ,m3 -1 ,m1) (10 0) 11)   ; t keeps the value the set started with
                   ((-1 ,m1 -1 ,m3) (14 0) 6)        ; a program's value, then the next set
                   ((,m1) (15 0) error)))
      (let ((got (condition-case nil (car (ccl-t-map-run 17 (car row) (nth 1 row))) (error 'error))))
        (check (equal (list (car row) (nth 1 row) got) row))))))

(define-test mapping-stack
  ;; M nested sets: the base entry and 29 sets fit the 30 entries, a 30th does not.
  (let ((m3 (register-code-conversion-map 'ccl-t-m4 [0 10 11 12])))
    (dolist (row '((1 t) (29 t) (30 nil) (40 nil)))
      (let* ((m (car row))
             (ids (append (mapcar (lambda (i) (- i m)) (ccl-range 0 (1- m))) (list m3)))
             (r (condition-case nil (ccl-t-map-run 17 ids '(1 0)) (error 'error))))
        (check (equal (list m (not (eq r 'error))) row))
        (if (car (cdr row)) (check (equal (list m (car r)) (list m 11))))))))

(define-test extended-characters
  ;; read_char_encoded then write_char_decoded gives the character back.
  (let ((round (ccl-asm 1 'fin '(L (w 31 0 1 0 0) (w 31 0 1 0 1) (j 4 0 L) fin (w 22)))))
    (check (equal (ccl-out round "aé→😀") "aé→😀")))
  ;; write_char_decoded of a code outside its charset writes no character.
  (check (equal (car (ccl-error (lambda () (ccl-out (ccl-asm 1 0 '((w 31 0 1 0 1) (w 22))) "" (vector 300 (charset-id-internal 'eight-bit) 0 0 0 0 0 0 nil))))) 'error))
  ;; translate: through `translation-table-vector' at r2, or a constant id.
  (let* ((table (make-char-table 'translation-table))
         (translation-table-vector (vector nil (cons 'ccl-t-tt table) 'not-a-cons))
         (via-reg (ccl-asm 1 'fin '(L (w 31 0 1 0 0) (w 31 0 1 2 2) (w 31 0 1 0 1) (j 4 0 L) fin (w 22))))
         (via-const (ccl-asm 1 'fin '(L (w 31 0 1 0 0) (w 31 0 1 0 3) 1 (w 31 0 1 0 1) (j 4 0 L) fin (w 22)))))
    (aset table ?a ?b)
    (aset table ?é ?z)
    (check (equal (ccl-out via-reg "aéc" (vector 0 0 1 0 0 0 0 0 nil)) "bzc"))
    (check (equal (ccl-out via-const "aéc") "bzc"))
    (dolist (id '(0 2 3 -1))
      (check (equal (cons id (car (ccl-error (lambda () (ccl-out via-reg "a" (vector 0 0 id 0 0 0 0 0 nil))))))
                    (cons id 'error)))))
  ;; lookup_integer_table and lookup_character_table: (r0 r1 r7) after.
  (let* ((h (make-hash-table :test 'eql))
         (translation-hash-table-vector (vector (cons 'ccl-t-h h) 'bad)))
    (puthash 1 #x3b1 h)
    (puthash 2 "no" h)
    (puthash 3 -1 h)
    (puthash ?a 99 h)
    (dolist (row `((19 (0 1) (#x3b1 ,(charset-id-internal 'unicode) 1)) (19 (0 4) (0 4 0)) (19 (0 2) error)
                   (19 (0 3) error) (20 (?a 0) (?a 99 1)) (20 (?b 0) (?b 0 0)) (20 (0 0) (0 0 0))))
      (let ((got (condition-case nil
                     (let ((r (ccl-regs (ccl-asm 0 0 `((w 31 0 1 0 ,(car row)) 0 (w 22))) (nth 1 row))))
                       (list (nth 0 r) (nth 1 r) (nth 7 r)))
                   (error 'error))))
        (check (equal (list row got) (list row (nth 2 row))))))
    (dolist (id '(1 2 -1))
      (check (equal (cons id (car (ccl-error (lambda () (ccl-regs (ccl-asm 0 0 `((w 31 0 1 0 19) ,id (w 22))) nil)))))
                    (cons id 'error))))))
