;;; search_replace_test.ol --- replacing matched text  -*- lexical-binding: t -*-

(load (concat harness-fixtures "syntax-helpers.ol") nil t)

(defun search-replace-in-buffer (text regexp &rest args)
  "Replace the first match of REGEXP in TEXT with ARGS to `replace-match':
\(TEXT-AFTER POINT MATCH-END), or (error DATA TEXT-AFTER)."
  (syntax-test-in-buffer text
    (lambda ()
      (re-search-forward regexp)
      (goto-char (point-min))
      (condition-case err
          (progn (apply #'replace-match args)
                 (list (buffer-string) (point) (match-end 0)))
        (error (list 'error err (buffer-string)))))))

(define-test case-adaptation
  ;; Each row: matched text, replacement, result, in a buffer and in a string.
  (dolist (row '(("FOO BAR" "baz" "BAZ") ("Foo Bar" "baz" "Baz") ("foo" "baz" "baz") ("F" "baz" "BAZ")
                 ("Foo bar" "baz qux" "baz qux") ("FOO bar" "baz" "baz") ("fOO" "baz" "baz")
                 ("Foo" "baz qux" "Baz Qux") ("FOO" "baz qux" "BAZ QUX") ("1 Foo" "baz" "baz")
                 ("" "baz" "baz")))
    (let ((in-string (progn (string-match (regexp-quote (car row)) (car row))
                            (replace-match (nth 1 row) nil nil (car row))))
          (in-buffer (car (search-replace-in-buffer (car row) (regexp-quote (car row)) (nth 1 row)))))
      (check (equal (list row in-string in-buffer) (list row (nth 2 row) (nth 2 row))))))
  ;; FIXEDCASE keeps the replacement as it is.
  (string-match "FOO" "FOO")
  (check (equal (replace-match "baz" t nil "FOO") "baz"))
  ;; Symbol constituents count as word constituents when asked.
  (string-match "a_b" "a_b")
  (check (equal (replace-match "xy" nil nil "A_b") "xy"))
  (let ((case-symbols-as-words t))
    (check (equal (replace-match "xy" nil nil "A_b") "Xy"))))

(define-test backslash-sequences-in-strings
  (string-match "\\(b+\\)\\(x\\)?\\(c\\)" "abbcd")
  ;; Each row: NEWTEXT, LITERAL, SUBEXP, result.
  (dolist (row '(("<\\&>" nil nil "a<bbc>d") ("\\1-\\3" nil nil "abb-cd") ("[\\2]" nil nil "a[]d")
                 ("\\\\" nil nil "a\\d") ("\\?" nil nil "a\\?d") ("\\&" t nil "a\\&d")
                 ("\\9" nil nil "ad") ("<\\&>" nil 1 "a<bb>cd") ("Z" nil 3 "abbZd")))
    (check (equal (list row (replace-match (car row) t (nth 1 row) "abbcd" (nth 2 row)))
                  (list row (nth 3 row)))))
  ;; The match data stay as they were.
  (check (equal (match-data) '(1 4 1 3 nil nil 3 4)))
  (let ((new (replace-match "X" t t (concat (propertize "a" 'face 'bold) "bbc" (propertize "d" 'face 'italic)))))
    (check (equal (list new (get-text-property 0 'face new) (get-text-property 1 'face new) (get-text-property 2 'face new))
                  '("aXd" bold nil italic)))))

(define-test replacing-in-buffers
  ;; Each row: text, regexp, replace-match arguments, (text point match-end).
  (dolist (row '(("one two three" "t\\(w\\)o" ("2") ("one 2 three" 6 6))
                 ("one two three" "t\\(w\\)o" ("<\\&|\\1>") ("one <two|w> three" 12 12))
                 ("one two three" "t\\(w\\)o" ("W" nil nil nil 1) ("one tWo three" 7 8))
                 ("one two three" "t\\(w\\)o" ("\\\\") ("one \\ three" 6 6))
                 ("one two three" "t\\(w\\)o\\(q\\)?" ("[\\2]") ("one [] three" 7 7))
                 ("aaa" "a" ("bbb") ("bbbaa" 4 4))))
    (check (equal (list row (apply #'search-replace-in-buffer (car row) (nth 1 row) (nth 2 row)))
                  (list row (nth 3 row)))))
  ;; Point after the match moves with the end of the text.
  (syntax-test-in-buffer "one two three"
    (lambda ()
      (re-search-forward "two")
      (goto-char 12)
      (replace-match "2")
      (check (equal (list (point) (buffer-string)) '(6 "one 2 three")))
      (goto-char 1)
      (re-search-forward "three")
      (goto-char 2)
      (replace-match "3")
      (check (equal (point) 8))
      (check (equal (match-beginning 0) 7))
      (check (equal (match-end 0) 8))))
  ;; A unibyte replacement in a multibyte buffer keeps its bytes as raw bytes.
  (let ((raw (string-to-unibyte "\377")))
    (check (equal (car (search-replace-in-buffer "x-y" "-" (concat raw "\\&"))) (concat "x" (string-to-multibyte raw) "-y")))))

(define-test replace-match-errors
  (setq text-quoting-style 'grave)
  (dolist (row '(("one" "o" ("\\?") (error (error "Invalid use of `\\' in replacement text") "one"))
                 ("one" "o" ("a\\") (error (error "Invalid use of `\\' in replacement text") "one"))
                 ("one" "o" ("\\x") (error (error "Invalid use of `\\' in replacement text") "one"))
                 ;; A group beyond the pattern's but within the data's arrays is empty.
                 ("one" "o" ("\\2") ("ne" 1 1))
                 ("one" "o\\(x\\)?" ("z" nil nil nil 1)
                  (error (error "replace-match subexpression does not exist" 1) "one"))
                 ("one" "o" ("z" nil nil nil 1.0) (error (wrong-type-argument fixnump 1.0) "one"))
                 ("one" "o" (z) (error (wrong-type-argument stringp z) "one"))))
    (check (equal (list row (apply #'search-replace-in-buffer (car row) (nth 1 row) (nth 2 row)))
                  (list row (nth 3 row)))))
  (string-match "o" "one")
  (check-error wrong-type-argument (replace-match "x" nil nil 'one))
  (check (equal (condition-case err (replace-match "x" nil nil "") (error err)) '(args-out-of-range 0 1)))
  ;; A fresh thread has no match data; a literal search gives it one group.
  (check (equal (thread-join (make-thread (lambda () (condition-case err (replace-match "x") (error err)))))
                '(error "`replace-match' called before any match found")))
  (check (equal (thread-join
                 (make-thread (lambda ()
                                (syntax-test-in-buffer "one"
                                  (lambda ()
                                    (search-forward "n")
                                    (list (condition-case err (replace-match "x" nil nil nil 2) (error err))
                                          (buffer-string)))))))
                '((args-out-of-range 2 1) "one")))
  ;; A match outside the accessible region.
  (syntax-test-in-buffer "abc def"
    (lambda ()
      (re-search-forward "def")
      (narrow-to-region 1 4)
      (check (equal (condition-case err (replace-match "x") (error err)) '(args-out-of-range 5 8)))
      (widen)
      (check (equal (buffer-string) "abc def")))))

(define-test hooks-clobbering-match-data
  (syntax-test-in-buffer "abc"
    (lambda ()
      (re-search-forward "b")
      (let ((after-change-functions nil)
            (before-change-functions (list (lambda (&rest _) (set-match-data (make-list 100 1))))))
        (check (equal (condition-case err (replace-match "x") (error err))
                      '(error "Match data clobbered by buffer modification hooks")))))))

;;; search_replace_test.ol ends here
