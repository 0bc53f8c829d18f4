;;; ccl_output_chars_test.ol --- characters and values a program writes into strings  -*- lexical-binding: t -*-

(load (concat harness-fixtures "ccl-asm.ol") nil t)

(defconst ccl-test-copy '((j 12 0 L) L (j 7 0 L) (j 12 0 L) fin (w 22))
  "Copies its input: read, then write-and-read in a loop; the end of input ends.")

(define-test output-characters
  ;; Characters as output: multibyte by default; a word-form string carries any character.
  (check (equal (ccl-out (ccl-asm 1 0 `((j 10 0 x) 2 (wstr ,(string #x3b1 #x10000)) x (w 22))) "")
                (string #x3b1 #x10000)))
  (check (equal (ccl-out (ccl-asm 1 'fin ccl-test-copy) "aé") "aé"))
  ;; A program with output ratio 0 writes nothing: a write is an invalid instruction.
  (check (equal (car (ccl-error (lambda () (ccl-out (ccl-asm 0 'fin ccl-test-copy) "a")))) 'error))
  ;; A value that is no character ends a multibyte run; unibyte takes its low byte.
  (dolist (v '(-1 #x400000 2147483647))
    (check (equal (car (ccl-error (lambda () (ccl-out (ccl-asm 1 0 `((w 2 0) ,v (o 6 0 0) (w 22))) "")))) 'error))
    (check (equal (ccl-out (ccl-asm 1 0 `((w 2 0) ,v (o 6 0 0) (w 22))) "" nil nil t)
                  (unibyte-string (logand v 255))))))

;; Rows are quoted, or built by `list' where a value is computed: a
;; backquote this size costs more to expand when the file loads, under
;; collection stress, than its checks cost to run.
(define-test read-write-instructions
  ;; Each row: ITEMS, input, output (unibyte).
  (dolist (row (list
                (list '((j 12 0 L) L (j 11 0 L) 3 ?a ?b ?c (j 12 0 L) fin (w 22))
                      (unibyte-string 0 2 1 7) "acb")                                ; write_array_read_jump
                '(((j 12 0 L) L (j 7 0 L) (j 12 0 L) fin (o 6 0 0) (w 22)) "xyz" "xyz\377") ; eof: r0 = -1
                '(((o 14 0 1) (o 14 1 1) (o 14 2 0) (o 17 2 1) (o 17 1 1) (o 17 0 0) (w 22))
                  "abc" "cba")                                                      ; read/write_registers
                '(((o 12 0 0) (w 15 0 0 0 0) 1 (w 22)) "a" "b")                    ; write_expression_constant
                '(((o 12 0 0) (o 1 1 2) (w 18 0 0 1 2) (w 22)) "!" "B")            ; write_expression_register
                '(((j 12 0 L) L (j 9 0 L) 45 fin (w 22)) "ab" "--")               ; write_constant_read_jump
                '((L (j 29 0 W) 18 ?x (w 22) W (j 6 0 L)) "abxcd" "ab")             ; read_jump_if_expression_constant
                '(((o 1 1 ?c) L (j 30 0 W) 18 1 (w 22) W (j 6 0 L)) "abcd" "ab")   ; ..._register
                (list '((o 16 0 1) (tbl a 0) (tbl b 1) a (o 20 0 ?A) (w 22) b (o 20 0 ?B) (w 22))
                      (unibyte-string 0) "A")))                                    ; read_branch
    (check (equal (list (car row) (ccl-out (ccl-asm 1 (if (memq 'fin (car row)) 'fin 2) (car row)) (nth 1 row) nil nil t))
                  (list (car row) (nth 2 row))))))
