;;; syntax_comment_test.ol --- moving over comments in both directions  -*- lexical-binding: t -*-

(load (concat harness-fixtures "syntax-scan-helpers.ol") nil t)

(define-test forward-comment-setups
  ;; Each row: setup, text, start, count, and (result point).
  (dolist (row '((scan-test-block "/* x */ y" 1 1 (t 8))
                 (scan-test-block "/* x" 1 1 (nil 5))
                 (scan-test-block "  /* a */ /* b */x" 1 2 (t 18))
                 (scan-test-block "/* a */ /* b */x" 1 3 (nil 16))
                 (scan-test-block "// x\ny" 1 1 (t 6))
                 (scan-test-block "// x */ y\nz" 1 1 (t 11))
                 (scan-test-block "/* x\n y */z" 1 1 (t 11))
                 (scan-test-block "//x\n" 5 -1 (t 1))
                 (scan-test-block "/* x */" 8 -1 (t 1))
                 (scan-test-block "a /* x */  " 12 -1 (t 3))
                 (scan-test-block "/* a */ /* b */" 16 -2 (t 1))
                 (scan-test-line ";;a\n" 5 -1 (t 1))
                 (scan-test-line ";;a\nb" 1 1 (t 5))
                 (scan-test-line "  \n  x" 1 1 (nil 6))
                 (scan-test-line "x\n  " 5 -1 (nil 2))
                 (scan-test-line "x" 1 1 (nil 1))
                 (scan-test-line "x" 2 -1 (nil 2))
                 (scan-test-line "x;a\n" 2 0 (t 2))
                 (scan-test-line "   " 4 -1 (nil 1))
                 (scan-test-braces "{a{b}c}x" 1 1 (t 8))
                 (scan-test-braces "{a{b}c}" 8 -1 (t 1))
                 (scan-test-braces "{a{b}c" 1 1 (nil 7))
                 (((?! . "!")) "!a!x" 1 1 (t 4))
                 (((?! . "!")) "!a\n!" 5 -1 (t 1))
                 (((?! . "!")) "a!" 3 -1 (nil 3))
                 (((?! . "!") (?\n . ">")) "!a\nb!x" 1 1 (t 6))))
    (check (equal (apply #'scan-test-forward-comment (syntax-test-all-but-last row))
                  (syntax-test-last row))))
  (check-error wrong-type-argument (forward-comment 1.0))
  (check-error wrong-type-argument (forward-comment nil)))

(define-test two-char-delimiters-and-styles
  ;; A star-slash inside a line comment is not its end, and a newline inside a
  ;; block comment is not its end: styles a and b do not close each other.
  (check (equal (scan-test-forward-comment scan-test-block "/* // */x" 1 1) '(t 9)))
  (check (equal (scan-test-forward-comment scan-test-block "// /* \nx" 1 1) '(t 8)))
  ;; Style c: the flag on either character of the delimiter.
  (check (equal (scan-test-forward-comment '((?# . "< c") (?\n . ">") (?@ . "> c")) "#a\nb@x" 1 1)
                '(t 6)))
  ;; A nested two-character starter in a nestable block setup needs two enders.
  (check (equal (scan-test-forward-comment '((?/ . ". 14n") (?* . ". 23")) "/* a /* b */ c */x" 1 1)
                '(t 18)))
  (check (equal (scan-test-forward-comment '((?/ . ". 14") (?* . ". 23")) "/* a /* b */ c */x" 1 1)
                '(t 13)))
  (check (equal (scan-test-forward-comment '((?/ . ". 14n") (?* . ". 23")) "/* a /* b */ c */" 18 -1)
                '(t 1))))

(define-test escaped-comment-ends
  ;; Each row: comment-end-can-be-escaped, text, start, count, (result point).
  (dolist (row '((nil ";a\\\nb\nc" 1 1 (t 5))
                 (t ";a\\\nb\nc" 1 1 (t 7))
                 (t ";a\\\nb\n" 7 -1 (t 1))
                 (t "x\\\n" 4 -1 (nil 3))))
    (let ((table '((?\; . "<") (?\n . ">") (?\\ . "\\"))))
      (check (equal (scan-test table (nth 1 row)
                      (lambda ()
                        (setq comment-end-can-be-escaped (car row))
                        (let ((p (nth 2 row)))
                          (goto-char p)
                          (list (forward-comment (nth 3 row)) (point)))))
                    (nth 4 row))))))

(define-test starter-inside-string
  ;; The false starter in the string makes the backward pass fall back to a
  ;; forward parse, under either defun-start search.
  (dolist (ppss '(t nil))
    (dolist (col0 '(t nil))
      (check (equal (scan-test scan-test-block "\"/*\" /* c */"
                      (lambda ()
                        (let ((comment-use-syntax-ppss ppss)
                              (open-paren-in-column-0-is-defun-start col0))
                          (goto-char (point-max))
                          (list (forward-comment -1) (point)))))
                    '(t 6)))))
  ;; With a column-0 open parenthesis the search starts there.
  (check (equal (scan-test scan-test-block "x \"\n(a \"/*\" /* c */"
                  (lambda ()
                    (let ((comment-use-syntax-ppss nil))
                      (goto-char (point-max))
                      (list (forward-comment -1) (point)))))
                '(t 13))))

(defvar scan-test-ppss-calls 0)

(defun scan-test-with-counted-ppss (thunk)
  "Call THUNK with `syntax-ppss' counting its calls in `scan-test-ppss-calls'."
  (let ((old (symbol-function 'syntax-ppss)))
    (setq scan-test-ppss-calls 0)
    (fset 'syntax-ppss (lambda (&optional pos)
                         (setq scan-test-ppss-calls (1+ scan-test-ppss-calls))
                         (funcall old pos)))
    (unwind-protect (funcall thunk) (fset 'syntax-ppss old))))

(define-test defun-start-cache
  (check (equal
          (scan-test-with-counted-ppss
           (lambda ()
             (scan-test scan-test-block "\"/*\" /* c */ \"/*\" /* d */"
               (lambda ()
                 (let ((r nil))
                   ;; The first fall-back searches; one 12 characters on reuses it.
                   (goto-char 13) (setq r (cons (list (forward-comment -1) (point)) r))
                   (setq r (cons scan-test-ppss-calls r))
                   (goto-char 26) (setq r (cons (list (forward-comment -1) (point)) r))
                   (setq r (cons scan-test-ppss-calls r))
                   ;; A change to the buffer forces a new search.
                   (goto-char (point-max)) (insert " ")
                   (goto-char 26) (setq r (cons (list (forward-comment -1) (point)) r))
                   (setq r (cons scan-test-ppss-calls r))
                   (nreverse r))))))
          '((t 6) 1 (t 19) 1 (t 19) 2)))
  ;; A position more than 1000 characters on searches again.
  (check (equal
          (scan-test-with-counted-ppss
           (lambda ()
             (scan-test scan-test-block (concat "\"/*\" /* c */" (make-string 1100 ?x) "\"/*\" /* d */")
               (lambda ()
                 (goto-char 13) (forward-comment -1)
                 (goto-char (point-max)) (forward-comment -1)
                 (list (point) scan-test-ppss-calls)))))
          '(1118 2)))
  ;; A `syntax-ppss' that edits the buffer is an error.
  (let ((old (symbol-function 'syntax-ppss)))
    (fset 'syntax-ppss (lambda (&optional _pos) (insert "x") nil))
    (unwind-protect
        (check (equal (scan-test scan-test-block "\"/*\" /* c */ z"
                        (lambda ()
                          (goto-char 13)
                          (syntax-test-error-data (lambda () (forward-comment -1)))))
                      '("syntax-ppss modified the buffer!")))
      (fset 'syntax-ppss old))))

(define-test ender-from-a-property
  ;; A comment ender given by a property, whose backward scan falls back to a
  ;; forward parse: the scan stops after it, inside the buffer.
  (dolist (ppss '(t nil))
    (check (equal (scan-test scan-test-block "\"/*\"x"
                    (lambda ()
                      (put-text-property 5 6 'syntax-table (string-to-syntax ">"))
                      (setq syntax-propertize--done (point-max))
                      (let ((parse-sexp-lookup-properties t) (comment-use-syntax-ppss ppss))
                        (goto-char (point-max))
                        (list (forward-comment -1) (point)))))
                  '(nil 6)))))

;;; syntax_comment_test.ol ends here
