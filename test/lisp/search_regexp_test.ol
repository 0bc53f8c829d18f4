;;; search_regexp_test.ol --- matching at point and in strings; the pattern cache  -*- lexical-binding: t -*-

(load (concat harness-fixtures "syntax-helpers.ol") nil t)

(define-test looking-at-and-string-match
  (syntax-test-in-buffer "foo bar"
    (lambda ()
      (goto-char 5)
      (check (eq (looking-at "b\\(a\\)") t))
      (check (equal (match-data t) (list 5 7 6 7 (current-buffer))))
      (check-not (looking-at "foo"))
      (check (equal (match-data t) (list 5 7 6 7 (current-buffer))))
      (check (eq (looking-at "ba" t) t))
      (check (equal (match-data t) (list 5 7 6 7 (current-buffer))))
      (check (eq (posix-looking-at "b\\|bar") t))
      (check (equal (match-end 0) 8))
      (narrow-to-region 1 6)
      (check-not (looking-at "ba"))
      (widen)))
  ;; Each row: arguments of string-match, result, then match data.
  (dolist (row '((("o" "foo") 1 (1 2))
                 (("o" "foo" 2) 2 (2 3))
                 (("." "abcde" -2) 3 (3 4))
                 (("." "abcde" -5) 0 (0 1))
                 (("." "abcde" 5) nil nil)
                 (("\\(x\\)\\|\\(y\\)" "ay") 1 (1 2 nil nil 1 2))
                 (("\u00e9\\(.\\)" "a\u00e9\u00e8z") 1 (1 3 2 3))
                 (("A" "xa") 1 (1 2))))
    (set-match-data nil)
    (let ((result (apply #'string-match (car row))))
      (check (equal (list (car row) result (match-data)) (list (car row) (nth 1 row) (nth 2 row))))))
  (check (equal (let ((case-fold-search nil)) (string-match "A" "xa")) nil))
  (check (equal (posix-string-match "a\\|ab" "xab") 1))
  (check (equal (match-end 0) 3))
  (string-match "b" "abc")
  (check (equal (string-match "c" "abc" nil t) 2))
  (check (equal (match-data) '(1 2)))
  (dolist (row '((("." "abcde" -6) args-out-of-range)
                 (("." "abcde" 6) args-out-of-range)
                 (("." "abcde" 1.0) wrong-type-argument)
                 ((x "abc") wrong-type-argument)
                 (("x" abc) wrong-type-argument)
                 (("[a" "abc") invalid-regexp)))
    (check (equal (list row (condition-case err (apply #'string-match (car row)) (error (car err))))
                  (list row (nth 1 row))))))

(define-test inhibit-changing-match-data
  (syntax-test-in-buffer "one two one"
    (lambda ()
      (string-match "n" "xnx")
      (let ((inhibit-changing-match-data t))
        (check (equal (re-search-forward "t\\(w\\)o") 8))
        (check (equal (search-forward "one") 12))
        (check (equal (search-backward "two") 5))
        (check (equal (re-search-backward "o" nil nil 1) 1))
        (check (eq (looking-at "one") t))
        (check (equal (string-match "w" "two") 1)))
      (check (equal (match-data) '(1 2))))))

(define-test compiled-patterns-follow-the-syntax-table
  ;; The space class is compiled against the syntax table, so a pattern using
  ;; it must be compiled afresh for another table, or after the table changed.
  (syntax-test-in-buffer "a_b"
    (lambda ()
      (let ((spacey (copy-syntax-table (syntax-table))))
        (modify-syntax-entry ?_ " " spacey)
        (check-not (string-match "[[:space:]]" "a_b"))
        (set-syntax-table spacey)
        (check (equal (string-match "[[:space:]]" "a_b") 1))
        (check (eq (looking-at "a[[:space:]]") t))
        (modify-syntax-entry ?_ "_")
        (check-not (string-match "[[:space:]]" "a_b"))
        (check-not (looking-at "a[[:space:]]"))
        (modify-syntax-entry ?_ " ")
        (check (equal (string-match "[[:space:]]" "a_b") 1))
        ;; The syntax operators read the table while matching.
        (check (equal (string-match "\\s-" "a_b") 1))
        (modify-syntax-entry ?_ "w")
        (check (equal (string-match "\\w+" "a_b") 0))
        (check (equal (match-end 0) 3))))))

(defvar search-test-depth 0)
(defvar search-test-deepest nil)

(defun search-test-nesting-propertize (_pos)
  "Match again in the buffer while the outer match holds its pattern."
  (let ((search-test-depth (1+ search-test-depth)))
    (condition-case err
        (progn
          (setq search-test-deepest search-test-depth)
          (looking-at "a\\w"))
      (error (setq search-test-deepest (list search-test-depth (cdr err)))))
    (setq syntax-propertize--done (point-max))))

(defun search-test-nesting ()
  "How deep matches nest from a syntax-propertizing hook, and how it ends."
  (setq search-test-deepest nil)
  (let ((parse-sexp-lookup-properties t)
        (saved (symbol-function 'internal--syntax-propertize)))
    ;; A property on the first character makes the matcher look again at the second.
    (put-text-property 1 2 'syntax-table '(2))
    (setq syntax-propertize--done 0)
    (fset 'internal--syntax-propertize #'search-test-nesting-propertize)
    (unwind-protect (looking-at "a\\w")
      (fset 'internal--syntax-propertize saved)
      (setq syntax-propertize--done (point-max))))
  search-test-deepest)

(define-test matching-reentrancy-and-overflow
  (syntax-test-in-buffer "ab"
    (lambda ()
      ;; The outer match holds one entry; twenty nested ones fill the cache.
      (check (equal (search-test-nesting) '(20 ("Too much matching reentrancy"))))
      ;; A matcher overflow releases its entry.  (A set ends the pattern: a
      ;; literal there would tell the search at once that no match holds it.)
      (check (equal (condition-case err (string-match "\\(?:a\\|b\\)*[cd]" (make-string 400000 ?a)) (error err))
                    '(error "Stack overflow in regexp matcher")))
      (check (equal (search-test-nesting) '(20 ("Too much matching reentrancy"))))
      ;; So do errors inside a match.
      (check (equal (string-match "a" "xa") 1)))))

(define-test required-literal-absent-or-folded
  ;; A literal every match must hold: when the text has none, folded or
  ;; not, the search answers at once instead of backtracking for ages; when
  ;; it holds one only as its case-folded form, the folded search finds it.
  (let ((forty (make-string 40 ?a)))
    (check-not (let ((case-fold-search t)) (string-match "\\(a*\\)*b" forty)))
    (check-not (let ((case-fold-search nil)) (string-match "\\(a*\\)*b" forty)))
    (check-not (let ((case-fold-search t)) (string-match "\\(?:a\\|b\\)*c" forty))))
  (check (equal (let ((case-fold-search t)) (list (string-match "[a-z]+ing\\b" "a GOING b") (match-end 0)))
                '(2 7)))
  (check-not (let ((case-fold-search nil)) (string-match "[a-z]+ing\\b" "a GOING b")))
  (check (equal (let ((case-fold-search t))
                  (save-current-buffer
                    (set-buffer (get-buffer-create " folded-literal"))
                    (erase-buffer)
                    (insert "x WALKING y walking")
                    (goto-char (point-min))
                    (list (re-search-forward "[a-z]+king\\b" nil t) (re-search-forward "[a-z]+king\\b" nil t))))
                '(10 20))))

;; Deeply nested repeated groups: search_regexp_nested_test.ol.

;;; search_regexp_test.ol ends here
