;;; syntax_parse_test.ol --- parse-partial-sexp and continued parses  -*- lexical-binding: t -*-

(load (concat harness-fixtures "syntax-scan-helpers.ol") nil t)

(define-test parse-state-elements
  ;; Each row: setup, text, from, to, more arguments, and (state point).
  ;; Quoted, not backquoted: expanding a backquote this size when the file
  ;; loads costs more than all its checks under collection stress.
  (dolist (row '((nil "(a (b" 1 6 () ((2 4 5 nil nil nil 0 nil nil (1 4) nil) 6))
                 (nil ")" 1 2 () ((-1 nil nil nil nil nil -1 nil nil nil nil) 2))
                 (nil "(a) b" 1 6 () ((0 nil 5 nil nil nil 0 nil nil nil nil) 6))
                 (nil "(a) (b)" 1 8 () ((0 nil 5 nil nil nil 0 nil nil nil nil) 8))
                 (nil "x \"ab" 1 6 () ((0 nil 1 34 nil nil 0 nil 3 nil nil) 6))
                 (nil "x \"a\\" 1 6 () ((0 nil 1 34 nil t 0 nil 3 nil 9) 6))
                 (((?| . "|")) "|ab" 1 4 () ((0 nil nil t nil nil 0 nil 1 nil nil) 4))
                 (nil "a\\" 1 3 () ((0 nil nil nil nil t 0 nil nil nil 9) 3))
                 (scan-test-block "x /* y" 1 7 () ((0 nil 1 nil t nil 0 nil 3 nil nil) 7))
                 (scan-test-block "x // y" 1 7 () ((0 nil 1 nil t nil 0 1 3 nil nil) 7))
                 (scan-test-block "/* a */ b" 1 10 () ((0 nil 9 nil nil nil 0 nil nil nil nil) 10))
                 (scan-test-braces "{a{b" 1 5 () ((0 nil nil nil 2 nil 0 nil 1 nil nil) 5))
                 (((?! . "!")) "!ab" 1 4 () ((0 nil nil nil t nil 0 syntax-table 1 nil nil) 4))
                 (nil "((x))" 1 6 (1) ((1 1 nil nil nil nil 0 nil nil (1) nil) 2))
                 (nil "(x)) y" 1 7 (-1) ((-1 nil 1 nil nil nil -1 nil nil nil nil) 5))
                 (nil "((x))" 1 6 (-1) ((0 nil 1 nil nil nil 0 nil nil nil nil) 6))
                 (nil "  (a)" 1 6 (nil t) ((0 nil nil nil nil nil 0 nil nil nil nil) 3))
                 (nil " .\"a\"" 1 6 (nil t) ((0 nil nil nil nil nil 0 nil nil nil nil) 3))
                 (((?' . "'")) " '(a)" 1 6 (nil t) ((0 nil nil nil nil nil 0 nil nil nil nil) 3))
                 (nil ". x" 1 4 (nil t) ((0 nil nil nil nil nil 0 nil nil nil nil) 3))
                 (scan-test-block "a /* b */ c" 1 12 (nil nil nil t) ((0 nil 1 nil t nil 0 nil 3 nil nil) 5))
                 (scan-test-block "a /* b */ c" 5 12 (nil nil (0 nil nil nil t nil 0 nil 3 nil nil) t)
                  ((0 nil 11 nil nil nil 0 nil nil nil nil) 12))))
    (check (equal (apply #'scan-test-parse (syntax-test-all-but-last row)) (syntax-test-last row))))
  ;; Stopped after the first character of a two-character comment delimiter,
  ;; the state holds that character's syntax.
  (dolist (row (list (list "x /" 1 4 (list 0 nil 1 nil nil nil 0 nil nil nil (car (string-to-syntax ". 124b"))) 4)
                     (list "/* a *" 1 7 (list 0 nil nil nil t nil 0 nil 1 nil (car (string-to-syntax ". 23"))) 7)))
    (check (equal (scan-test-parse scan-test-block (car row) (nth 1 row) (nth 2 row) nil)
                  (list (nth 3 row) (nth 4 row))))))

(define-test comment-stop-syntax-table
  ;; Each stop of COMMENTSTOP `syntax-table': after an opening quote, after the
  ;; closing quote, after a comment starter, after its ender.
  (check (equal (scan-test scan-test-block "a \"b\" /* c */ d"
                  (lambda ()
                    (let ((state nil) (stops nil))
                      (while (< (point) (point-max))
                        (setq state (parse-partial-sexp (point) (point-max) nil nil state 'syntax-table))
                        (setq stops (cons (list (point) (nth 3 state) (nth 4 state)) stops)))
                      (nreverse stops))))
                '((4 34 nil) (6 nil nil) (9 nil t) (14 nil nil) (16 nil nil)))))

(define-test continue-from-state
  ;; Parsing to just after a backslash, then on from the state, escapes the next character.
  (check (equal (scan-test nil "a\\(b"
                  (lambda ()
                    (let ((s (parse-partial-sexp 1 3)))
                      (car (parse-partial-sexp 3 5 nil nil s)))))
                0))
  ;; Between slash and star: the continued parse enters the comment, started at the slash.
  (check (equal (scan-test scan-test-block "x /* y"
                  (lambda ()
                    (let ((s (parse-partial-sexp 1 4)))
                      (let ((s2 (parse-partial-sexp 4 7 nil nil s)))
                        (list (nth 10 s) (nth 4 s2) (nth 8 s2))))))
                (list (car (string-to-syntax ". 124b")) t 3)))
  ;; Inside a string: the continued parse ends it at the right quote.
  (check (equal (scan-test nil "\"a)b\" (c"
                  (lambda ()
                    (let ((s (parse-partial-sexp 1 3)))
                      (parse-partial-sexp 3 9 nil nil s))))
                '(1 7 8 nil nil nil 0 nil nil (7) nil)))
  ;; Odd old states: a non-fixnum depth is 0, a non-character string element a fence.
  (check (equal (scan-test '((?| . "|")) "a|b"
                  (lambda () (nth 3 (parse-partial-sexp 1 2 nil nil '(x nil nil foo)))))
                t))
  (check (equal (scan-test '((?| . "|")) "a|b"
                  (lambda () (car (parse-partial-sexp 1 4 nil nil '(x nil nil foo)))))
                0))
  (check (equal (scan-test nil "ab"
                  (lambda () (nth 10 (parse-partial-sexp 1 2 nil nil '(0 nil nil nil nil nil 0 nil nil nil bogus)))))
                nil)))

;;; syntax_parse_test.ol ends here
