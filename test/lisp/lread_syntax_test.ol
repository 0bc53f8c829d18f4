;;; lread_syntax_test.ol --- the reader's syntax  -*- lexical-binding: t -*-

;; Each row is TEXT and a form that builds, without reading that syntax,
;; what reading TEXT must give: an object, or (error . DATA) when reading
;; signals.

(defun lread-test-read (text)
  "The object read from TEXT, or (error . DATA) when reading signals."
  (condition-case err (car (read-from-string text)) (error (cons 'error err))))

(defun lread-test-check-rows (rows)
  (dolist (row rows)
    (check (equal (list (car row) (lread-test-read (car row))) (list (car row) (eval (car (cdr row)) t))))))

(define-test read-lists-dots-and-quotes
  (lread-test-check-rows
   '(("(a . b)" (cons 'a 'b))
     ("(a b . c)" (cons 'a (cons 'b 'c)))
     ("(a . b c)" (list 'error 'invalid-read-syntax "expected )"))
     ("(a . ;c\n b)" (cons 'a 'b))
     ("(a . b ;c\n )" (cons 'a 'b))
     ("(. a)" (list 'error 'invalid-read-syntax "."))
     ("[a . b]" (list 'error 'invalid-read-syntax "."))
     (". a" (list 'error 'invalid-read-syntax "."))
     ("(a .b)" (list 'a (intern ".b")))
     ("(a . )" (list 'error 'invalid-read-syntax ")"))
     ("(a ." (list 'error 'end-of-file))
     ("()" nil)
     ("(a (b (c)) [d])" (list 'a (list 'b (list 'c)) (vector 'd)))
     (")" (list 'error 'invalid-read-syntax ")"))
     ("]" (list 'error 'invalid-read-syntax "]"))
     ("(a]" (list 'error 'invalid-read-syntax "]"))
     ("[a)" (list 'error 'invalid-read-syntax ")"))
     ("(a" (list 'error 'end-of-file))
     ("" (list 'error 'end-of-file))
     ("  ; only a comment" (list 'error 'end-of-file))
     ("'a" (list 'quote 'a))
     ("#'f" (list 'function 'f))
     ("`(a ,b ,@c)" (list (intern "`") (list 'a (list (intern ",") 'b) (list (intern ",@") 'c))))
     ("(a ,)" (list 'error 'invalid-read-syntax ")"))
     ("'" (list 'error 'end-of-file))
     (";; comment\n  x" 'x)
     ("#!/bin/shebang\n42" 42)
     ;; A no-break space separates like a space.
     ("\u00a0x" 'x)
     ("a\u00a0" 'a))))

(define-test read-radix-integers
  (lread-test-check-rows
   '(("#x-1f" -31)
     ("#X1F" 31)
     ("#b101" 5)
     ("#o777" 511)
     ("#3r12" 5)
     ("#24r1k" 44)
     ("#36rZZ" 1295)
     ("#x0000ff" 255)
     ("#x+10" 16)
     ("#x1fffffffffffffffffff" (1- (expt 2 77)))
     ("#b102" (list 'error 'invalid-read-syntax "integer, radix 2"))
     ("#x " (list 'error 'invalid-read-syntax "integer, radix 16"))
     ("#x-" (list 'error 'invalid-read-syntax "integer, radix 16"))
     ("#37r1" (list 'error 'invalid-read-syntax "integer, radix 37"))
     ("#0r0" (list 'error 'invalid-read-syntax "integer, radix 0"))
     ("#1r00" 0)
     ("(#x10 . #o10)" (cons 16 8))
     ("#99999999999999999999999r1" (list 'error 'invalid-read-syntax "#9999999999999999999")))))

(define-test read-character-literals
  ;; The modifier bits: control, meta, shift, super, hyper, alt.
  (let ((rows '(("?a" 97) ("?\\C-a" 1) ("?\\^a" 1) ("?\\^?" 127) ("?\\C-%" (+ 37 c)) ("?\\M-a" (+ 97 m))
                ("? " 32) ("?\t" 9) ("?\\x80" 128) ("?\\200" 128) ("?\\N{U+41}" 65) ("?\\s-a" (+ 97 s))
                ("?\\s" 32) ("?\\S-a" (+ 97 sh)) ("?\\H-a" (+ 97 h)) ("?\\A-a" (+ 97 a))
                ("?\\M-\\C-a" (+ 1 m)) ("?\\C-\\M-a" (+ 1 m)) ("?\\C-\\C-a" (+ 1 c)) ("?\\^\\^@" c)
                ("?\\n" 10) ("?\\e" 27) ("?\\d" 127) ("?\\u00e9" 233) ("?\\U0001F600" 128512)
                ("?\\x3fffff" 255) ("?\\x8000041" (+ 65 m)) ("?\\777" 511) ("?\u00e9" 233)
                ("?(" 40) ("?a)" 97) ("?\\(" 40)
                ("?ab" (list 'error 'invalid-read-syntax "?"))
                ("?" (list 'error 'end-of-file))
                ("?\\" (list 'error 'end-of-file))
                ("?\\C-" (list 'error 'end-of-file))
                ("?\\\n" (list 'error 'error "Invalid escape char syntax: \\<newline>"))
                ("?\\x" (list 'error 'error "Invalid escape char syntax: \\x not followed by hex digit"))
                ("?\\x10000000" (list 'error 'error "Hex character out of range: \\x10000000..."))
                ("?\\Mx" (list 'error 'error "Invalid escape char syntax: \\M not followed by -"))
                ("?\\Cx" (list 'error 'error "Invalid escape char syntax: \\C not followed by -"))
                ("?\\u12" (list 'error 'error "Malformed Unicode escape: \\u12"))
                ("?\\u12x4" (list 'error 'error "Non-hex character used for Unicode escape: x (120)"))
                ("?\\U00110000" (list 'error 'error "Non-Unicode character: 0x110000"))))
        (c (expt 2 26)) (m (expt 2 27)) (sh (expt 2 25)) (s (expt 2 23)) (h (expt 2 24)) (a (expt 2 22)))
    (dolist (row rows)
      (check (equal (list (car row) (lread-test-read (car row)))
                    (list (car row) (eval (car (cdr row)) (list (cons 'c c) (cons 'm m) (cons 'sh sh)
                                                                (cons 's s) (cons 'h h) (cons 'a a)))))))))

;;; lread_syntax_test.ol ends here
