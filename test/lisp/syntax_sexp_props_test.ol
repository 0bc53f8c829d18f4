;;; syntax_sexp_props_test.ol --- expressions with symbol syntax, prefixes and properties  -*- lexical-binding: t -*-

(load (concat harness-fixtures "syntax-scan-helpers.ol") nil t)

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

;;; syntax_sexp_props_test.ol ends here
