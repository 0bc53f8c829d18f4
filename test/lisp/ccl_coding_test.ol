;;; ccl_coding_test.ol --- coding systems of the `ccl' type through the conversion drivers  -*- lexical-binding: t -*-

(load (concat harness-fixtures "ccl-asm.ol") nil t)
(load (concat harness-fixtures "coding-helpers.ol") nil t)

(defconst ccl-c-decoder
  (ccl-asm 1 'fin '((j 12 0 L) L (j 27 0 H) 16 128 (j 7 0 L) (j 12 0 L)
                    H (w 23 0 0 0 0) 256 (j 7 0 L) (j 12 0 L) fin (w 22)))
  "ASCII as itself, a byte B from 128 as the character B + 256.")

(defconst ccl-c-encoder
  (ccl-asm 1 'fin '((j 12 0 L) L (j 27 0 H) 16 256 (j 7 0 L) (j 12 0 L)
                    H (w 23 0 0 0 1) 256 (j 7 0 L) (j 12 0 L) fin (w 22)))
  "The reverse of `ccl-c-decoder'.")

(cs-define 'ccl-c-test 'ccl nil nil 'unix ccl-c-decoder ccl-c-encoder '((0 . 255)))

(defun ccl-c-expected (bytes)
  (apply #'string (mapcar (lambda (b) (if (< b 128) b (+ b 256))) (append bytes nil))))

(define-test ccl-coding
  (let ((bytes (apply #'concat (make-list 11 (apply #'unibyte-string (mapcar (lambda (k) (% (* k 37) 256)) (ccl-range 0 99)))))))
    (check (equal (decode-coding-string "a\200\377b" 'ccl-c-test) (string ?a #x180 #x1ff ?b)))
    (check (equal (decode-coding-string bytes 'ccl-c-test) (ccl-c-expected bytes)))
    (check (equal (encode-coding-string (ccl-c-expected bytes) 'ccl-c-test) bytes))
    (check (equal (encode-coding-string (string ?a #x180 #x1ff) 'ccl-c-test) "a\200\377"))
    ;; Blocks of every size from 1 to 16 decode as the whole does.
    (let ((text (substring bytes 0 50)) (whole (decode-coding-string (substring bytes 0 50) 'ccl-c-test)))
      (dotimes (k 16)
        (let ((size (1+ k)) (pos 0) (parts nil))
          (while (< pos (length text))
            (setq parts (cons (decode-coding-string (substring text pos (min (length text) (+ pos size))) 'ccl-c-test)
                              parts))
            (setq pos (+ pos size)))
          (check (equal (list size (apply #'concat (nreverse parts))) (list size whole)))))))
  ;; A coding system by registered names.
  (register-ccl-program 'ccl-c-dec ccl-c-decoder)
  (register-ccl-program 'ccl-c-enc ccl-c-encoder)
  (cs-define 'ccl-c-named 'ccl nil nil 'unix 'ccl-c-dec 'ccl-c-enc '((0 . 255)))
  (check (equal (decode-coding-string "x\201" 'ccl-c-named) (string ?x #x181)))
  (check (equal (encode-coding-string (string ?x #x181) 'ccl-c-named) "x\201"))
  ;; Programs are checked at definition.
  (dolist (bad '([0 2] ccl-c-not-registered "prog" [0 2 ccl-c-no-id]))
    (check (equal (cons bad (car (cs-error (lambda () (cs-define 'ccl-c-bad 'ccl nil nil 'unix bad ccl-c-encoder nil)))))
                  (cons bad 'wrong-type-argument))))
  ;; A program that fails interrupts the conversion instead of signalling.
  (cs-define 'ccl-c-failing 'ccl nil nil 'unix (ccl-asm 1 0 '((o 12 0 0) (o 4 0 100))) ccl-c-encoder nil)
  (setq last-code-conversion-error nil)
  (decode-coding-string "abc" 'ccl-c-failing)
  (check (eq last-code-conversion-error 'interrupted))
  ;; A decoder writing a value that is no character is stopped.
  (cs-define 'ccl-c-negative 'ccl nil nil 'unix (ccl-asm 1 'fin '((j 12 0 L) L (w 2 0) -5 (j 7 0 L) (j 12 0 L) fin (w 22)))
             ccl-c-encoder nil)
  (setq last-code-conversion-error nil)
  (decode-coding-string "abc" 'ccl-c-negative)
  (check (eq last-code-conversion-error 'interrupted)))
