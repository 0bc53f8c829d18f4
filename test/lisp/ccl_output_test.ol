;;; ccl_output_test.ol --- the conversion machine's reads and writes over strings  -*- lexical-binding: t -*-

(load (concat harness-fixtures "ccl-asm.ol") nil t)

(defconst ccl-test-copy '((j 12 0 L) L (j 7 0 L) (j 12 0 L) fin (w 22))
  "Copies its input: read, then write-and-read in a loop; the end of input ends.")

(define-test output-instructions
  ;; Each row: ITEMS, input, output (unibyte).
  (dolist (row `((,ccl-test-copy "abc" "abc")
                 (,ccl-test-copy "" "")
                 (((j 8 0 x) 65 x (w 22)) "" "A")                                   ; write_constant_jump
                 (((j 10 0 x) 4 (str "abcd") x (w 22)) "" "abcd")                   ; write_string_jump
                 (((j 10 0 x) 2 (wstr "xy") x (w 22)) "" "xy")
                 (((o 20 0 66) (w 22)) "" "B")                                      ; write_constant_string
                 (((o 20 1 5) (str "hello") (o 20 0 33) (w 22)) "" "hello!")
                 (((o 20 1 4) (wstr "abcd") (o 20 0 33) (w 22)) "" "abcd!")         ; skips exactly 4 words
                 (((o 1 0 1) (o 21 0 3) 65 66 67 (w 22)) "" "B")                    ; write_array
                 (((o 1 0 5) (o 21 0 3) 65 66 67 (w 22)) "" "")
                 (((w 22)) "abc" "")))
    (check (equal (list (car row) (ccl-out (ccl-asm 1 (if (memq 'fin (car row)) 'fin 2) (car row)) (nth 1 row) nil nil t))
                  (list (car row) (nth 2 row))))))
