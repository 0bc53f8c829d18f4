;;; syntax_test.ol --- the standard syntax table, descriptors, class designators, registration  -*- lexical-binding: t -*-

(load (concat harness-fixtures "syntax-helpers.ol") nil t)

(define-test standard-table
  ;; Each row: a character and its class designator in the standard table.
  (dolist (row '((?\n ?\s) (?\t ?\s) (?\s ?\s) (?\r ?\s) (0 ?.) (31 ?.) (127 ?.)
                 (?a ?w) (?Z ?w) (?0 ?w) (?$ ?w) (?% ?w) (?\( ?\() (?\] ?\)) (?\" ?\") (?\\ ?\\)
                 (?_ ?_) (?- ?_) (?+ ?_) (?= ?_) (?| ?_) (?. ?.) (?' ?.) (?` ?.) (?@ ?.) (?~ ?.)
                 (128 ?w) (#xe9 ?w) (#x3b1 ?w) (#x10000 ?w) (#x3fffff ?w)))
    (check (eq (char-syntax (car row)) (car (cdr row)))))
  (check (eq (matching-paren ?\[) ?\]))
  (check (eq (matching-paren ?\}) ?\{))
  (check-not (matching-paren ?a))
  (check-not (char-table-parent (standard-syntax-table)))
  (check (eq (syntax-table) (standard-syntax-table)))
  (check (eq (get 'syntax-table 'char-table-extra-slots) 0))
  (check-error wrong-type-argument (char-syntax "a"))
  (check-error wrong-type-argument (matching-paren -1)))

(define-test string-to-syntax
  ;; Plain classes share one cell per class; anything more makes a fresh one.
  (check (eq (string-to-syntax "w") (string-to-syntax "w")))
  (check (eq (string-to-syntax "W") (string-to-syntax "w")))
  (check (eq (string-to-syntax "w") (aref (standard-syntax-table) ?a)))
  (check (eq (string-to-syntax "w") (aref (standard-syntax-table) #x3fffff)))
  (check (eq (string-to-syntax "_") (aref (standard-syntax-table) ?-)))
  (check (eq (string-to-syntax "-") (string-to-syntax " ")))
  (check-not (eq (string-to-syntax "w p") (string-to-syntax "w p")))
  ;; Each row: a descriptor and the entry it gives (flag bits from 16 on:
  ;; 1048578 is word with p, 16711682 word with all eight, 2162699 comment with 1 and b).
  (dolist (row '(("w" (2)) ("." (1)) ("_" (3)) ("'" (6)) ("\"" (7)) ("$" (8)) ("\\" (9))
                 ("/" (10)) ("<" (11)) (">" (12)) ("!" (14)) ("|" (15)) ("-" (0))
                 ("w p" (1048578)) ("()" (4 . 41)) (")(" (5 . 40)) ("@" nil)
                 ("w 1234pbnc" (16711682)) ("w xyz" (2)) ("< 1b" (2162699))
                 ("(\u00e9" (4 . #xe9))))
    (check (equal (string-to-syntax (car row)) (car (cdr row)))))
  (check (equal (string-to-syntax (unibyte-string 200)) '(0)))
  ;; A unibyte byte is one raw-byte character, never the start of a longer one.
  (check (equal (string-to-syntax (unibyte-string ?\( #xe9)) (cons 4 (+ #x3fff00 #xe9))))
  (check (equal (syntax-test-error-data (lambda () (string-to-syntax "x")))
                '("Invalid syntax description letter: x")))
  (check (equal (syntax-test-error-data (lambda () (string-to-syntax "")))
                (list (concat "Invalid syntax description letter: " (string 0)))))
  (check-error wrong-type-argument (string-to-syntax 'w)))

(define-test class-designators
  (let ((all " .w_()'\"$\\/<>@!|") (n 0))
    (while (< n 16)
      (check (eq (syntax-class-to-char n) (aref all n)))
      (setq n (1+ n))))
  (check (equal (syntax-test-error-data (lambda () (syntax-class-to-char 16))) '(15 16)))
  (check-error args-out-of-range (syntax-class-to-char -1))
  (check-error wrong-type-argument (syntax-class-to-char 1.0)))

(define-test registration
  (check (equal (get 'scan-error 'error-conditions) '(scan-error error)))
  (check (equal (get 'scan-error 'error-message) "Scan error"))
  (check (eq syntax-propertize--done -1))
  (check (local-variable-if-set-p 'syntax-propertize--done))
  (check (local-variable-if-set-p 'comment-end-can-be-escaped))
  (check (eq comment-use-syntax-ppss t))
  (check (eq open-paren-in-column-0-is-defun-start t))
  (check-not parse-sexp-lookup-properties)
  (check-not words-include-escapes)
  (check (char-table-p find-word-boundary-function-table))
  (check-not (char-table-subtype find-word-boundary-function-table)))

;;; syntax_test.ol ends here
