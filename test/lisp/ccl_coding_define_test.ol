;;; ccl_coding_define_test.ol --- defining `ccl' coding systems: registered programs, checks, failures  -*- lexical-binding: t -*-

(load (concat harness-fixtures "ccl-coding-helpers.ol") nil t)

(define-test ccl-coding-definitions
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

;;; ccl_coding_define_test.ol ends here
