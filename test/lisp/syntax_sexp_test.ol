;;; syntax_sexp_test.ol --- scanning lists and balanced expressions  -*- lexical-binding: t -*-

(load (concat harness-fixtures "syntax-scan-helpers.ol") nil t)

(defun scan-test-scan (entries text fn &rest args)
  "FN (`scan-lists' or `scan-sexps') with ARGS in TEXT: its value or the error data."
  (scan-test entries text
    (lambda () (condition-case err (apply fn args) (scan-error (cons 'scan-error (cdr err)))))))

(define-test scan-lists-and-sexps
  ;; Each row: setup, text, function, its arguments, and the result.
  (dolist (row `((nil "foo bar" scan-sexps 1 1 4)
                 (nil "foo bar" scan-sexps 8 -1 5)
                 (nil "foo bar" scan-sexps 1 2 8)
                 (nil "foo bar" scan-sexps 1 3 nil)
                 (nil "foo bar" scan-sexps 3 0 3)
                 (nil "foo bar" scan-sexps 100 0 8)
                 (nil "foo bar" scan-sexps -5 0 1)
                 (nil "(a (b) c) d" scan-lists 1 1 0 10)
                 (nil "(a (b) c) d" scan-lists 1 1 -1 2)
                 (nil "(a (b) c) d" scan-lists 3 1 1 10)
                 (nil "(a (b) c) d" scan-lists 10 -1 0 1)
                 (nil "(a (b) c) d" scan-lists 9 -1 1 1)
                 (nil "(a (b) c) d" scan-lists 2 1 0 7)
                 (nil "a b" scan-lists 1 1 0 nil)
                 (nil "a b" scan-lists 3 -1 0 nil)
                 (nil "(a b" scan-lists 1 1 0 (scan-error "Unbalanced parentheses" 1 5))
                 (nil "(a) b)" scan-lists 2 2 0 (scan-error "Containing expression ends prematurely" 3 4))
                 (nil "(a) b)" scan-lists 1 2 0 (scan-error "Containing expression ends prematurely" 6 7))
                 (nil "a) b" scan-sexps 1 2 (scan-error "Containing expression ends prematurely" 2 3))
                 (nil "(a b)" scan-lists 5 -1 0 (scan-error "Containing expression ends prematurely" 1 1))
                 (nil "(a b)" scan-lists 6 -2 0 nil)
                 (nil "\"a\\\"b\" c" scan-sexps 1 1 7)
                 (nil "\"a\\\"b\" c" scan-sexps 7 -1 1)
                 (nil "\"a b" scan-sexps 1 1 (scan-error "Unbalanced parentheses" 1 5))
                 (nil "a b\"" scan-sexps 5 -1 (scan-error "Unbalanced parentheses" 4 1))
                 (nil "(\"a)\" b)" scan-lists 1 1 0 9)
                 (nil "(\"a)\" b)" scan-lists 9 -1 0 1)
                 (nil "\\( a" scan-sexps 1 1 3)
                 (nil "\\( a" scan-sexps 3 -1 1)
                 (nil "(\\) a)" scan-lists 1 1 0 7)
                 (nil "(\\) a)" scan-lists 7 -1 0 1)
                 (nil "a\\" scan-sexps 1 1 (scan-error "Unbalanced parentheses" 1 3))
                 (nil "'(a) b" scan-sexps 1 1 5)
                 (nil "'(a) b" scan-sexps 5 -1 2)
                 (((?$ . "$")) "$$a b$$ c" scan-sexps 1 1 8)
                 (((?$ . "$")) "$a$ c" scan-sexps 1 1 4)
                 (((?$ . "$")) "$$a b$$ c" scan-sexps 8 -1 1)
                 (((?$ . "$")) "($ a) $" scan-lists 1 1 0 6)
                 (((?| . "|")) "|a (b| c" scan-sexps 1 1 7)
                 (((?| . "|")) "|a (b| c" scan-sexps 7 -1 1)
                 (((?' . "\"")) "'a\"b' c" scan-sexps 1 1 6)))
    (check (equal (apply #'scan-test-scan (syntax-test-all-but-last row)) (syntax-test-last row))))
  (check-error wrong-type-argument (scan-lists 1.0 1 0))
  (check-error wrong-type-argument (scan-lists 1 nil 0))
  (check-error wrong-type-argument (scan-lists 1 1 'a))
  (check-error wrong-type-argument (scan-sexps 1 "1")))

(define-test comments-in-lists
  ;; Each row: parse-sexp-ignore-comments, text, function, arguments, result.
  (dolist (row `((t "(a ; )\n b)" scan-lists 1 1 0 11)
                 (nil "(a ; )\n b)" scan-lists 1 1 0 7)
                 (t "(a ; )\n b)" scan-lists 11 -1 0 1)
                 (nil "(a ; )\n b)" scan-lists 11 -1 0 (scan-error "Unbalanced parentheses" 10 1))
                 (t "a ; (\nb" scan-sexps 2 1 8)
                 (t "; (x" scan-sexps 1 1 5)
                 (t "; (x" scan-lists 1 1 0 5)
                 (t "(; x" scan-lists 1 1 0 (scan-error "Unbalanced parentheses" 1 5))
                 (t "a ;x\n" scan-sexps 6 -1 1)))
    (check (equal (scan-test scan-test-line (nth 1 row)
                    (lambda ()
                      (setq parse-sexp-ignore-comments (car row))
                      (condition-case err (apply (nth 2 row) (nthcdr 3 (syntax-test-all-but-last row)))
                        (scan-error (cons 'scan-error (cdr err))))))
                  (syntax-test-last row))))
  ;; Block comments, and a comment starter inside a string passed backwards.
  (dolist (row '(("(a /* ) */ b)" 1 1 14)
                 ("(a /* ) */ b)" 14 -1 1)
                 ("(\"/*\" /* ) */ b)" 18 -1 1)))
    (check (equal (scan-test scan-test-block (car row)
                    (lambda ()
                      (let ((parse-sexp-ignore-comments t))
                        (scan-lists (nth 1 row) (nth 2 row) 0))))
                  (nth 3 row)))))

(define-test multibyte-as-symbol
  ;; An accented word with a punctuation-class letter inside.
  (let ((table '((#xe9 . "."))))
    (dolist (row '((t scan-sexps (1 1) 6)
                   (nil scan-sexps (1 1) 3)
                   (t scan-lists (1 1 0) nil)))
      (check (equal (scan-test table "ab\u00e9cd e"
                      (lambda ()
                        (let ((multibyte-syntax-as-symbol (car row)))
                          (apply (nth 1 row) (nth 2 row)))))
                    (nth 3 row))))))

(define-test backward-prefix-chars
  ;; Each row: setup, text, point, and the point afterwards.
  (dolist (row '((((?' . "'")) "a ''(b)" 5 3)
                 (((?' . "'")) "a '(b)" 4 3)
                 (((?' . "'")) "a \\'(b)" 5 5)
                 (((?' . "'")) "''" 3 1)
                 (nil "a ''(b)" 5 5)
                 (((?' . "'")) "\\\\'" 4 3)
                 (((?' . "'")) "\\\\\\'" 5 5)
                 (nil "ab" 3 3)
                 (nil "ab" 1 1)
                 (((?# . "_ p")) "a #(b)" 4 3)))
    (check (equal (scan-test (car row) (nth 1 row)
                    (lambda () (list (backward-prefix-chars) (point)))
                    (nth 2 row))
                  (list nil (nth 3 row))))))

(define-test syntax-table-properties
  ;; A parenthesis given punctuation syntax by a property is passed over when
  ;; `parse-sexp-lookup-properties' is on.
  (dolist (row '((t 9) (nil 6)))
    (check (equal (scan-test nil "(a (b) c)"
                    (lambda ()
                      (put-text-property 4 5 'syntax-table (string-to-syntax "."))
                      (put-text-property 6 7 'syntax-table (string-to-syntax "."))
                      (setq syntax-propertize--done (point-max))
                      (let ((parse-sexp-lookup-properties (car row)))
                        (list (scan-lists 4 -1 1) (scan-lists 1 1 -1) (scan-lists 2 1 1)))))
                  (if (car row) '(1 2 10) '(1 2 10))))
    (check (equal (scan-test nil "(a (b c"
                    (lambda ()
                      (put-text-property 4 5 'syntax-table (string-to-syntax "."))
                      (put-text-property 1 2 'syntax-table (string-to-syntax "w"))
                      (setq syntax-propertize--done (point-max))
                      (let ((parse-sexp-lookup-properties (car row)))
                        (condition-case nil (scan-sexps 1 1) (scan-error 'unbalanced)))))
                  (if (car row) 3 'unbalanced)))))

;;; syntax_sexp_test.ol ends here
