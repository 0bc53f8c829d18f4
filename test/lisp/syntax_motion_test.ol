;;; syntax_motion_test.ol --- skipping characters and syntax classes, word motion  -*- lexical-binding: t -*-

(load (concat harness-fixtures "syntax-helpers.ol") nil t)

(defun syntax-test-skip (fn text set start lim)
  "FN (a skip primitive) over TEXT from START with SET and LIM: (RESULT POINT)."
  (syntax-test-in-buffer text
    (lambda ()
      (goto-char start)
      (let ((r (funcall fn set lim))) (list r (point))))))

(define-test skip-chars
  ;; Each row: function, text, set, start, limit, and (distance point).
  (dolist (row '((skip-chars-forward "abc1def" "a-z" 1 nil (3 4))
                 (skip-chars-forward "abc1def" "^a-z" 1 nil (0 1))
                 (skip-chars-forward "abc1def" "^a-z" 4 nil (1 5))
                 (skip-chars-forward "a-b-c+" "-abc" 1 nil (5 6))
                 (skip-chars-forward "a-b-c+" "abc-" 1 nil (5 6))
                 (skip-chars-forward "a-c-b" "a\\-c" 1 nil (4 5))
                 (skip-chars-forward "a\\b" "\\\\a" 1 nil (2 3))
                 (skip-chars-forward "zyx" "z-a" 1 nil (0 1))
                 (skip-chars-forward "abc" "^" 1 nil (3 4))
                 (skip-chars-forward "abc" "" 1 nil (0 1))
                 (skip-chars-forward "abcdef" "a-z" 1 3 (2 3))
                 (skip-chars-forward "abcdef" "a-z" 5 2 (0 5))
                 (skip-chars-forward "abcdef" "a-z" 1 100 (6 7))
                 (skip-chars-backward "abc def" "a-z" 8 nil (-3 5))
                 (skip-chars-backward "abc def" "^ " 8 nil (-3 5))
                 (skip-chars-backward "abc def" "a-z" 8 6 (-2 6))
                 (skip-chars-backward "abc def" "a-z" 2 5 (0 2))
                 (skip-chars-forward "h\u00e9llo w\u00f6rld" "[:alpha:]" 1 nil (5 6))
                 (skip-chars-forward "\u03b1\u03b2\u03b3 \u03b4" "[:alpha:]" 1 nil (3 4))
                 (skip-chars-forward "ab12 x" "[:alpha:][:digit:]" 1 nil (4 5))
                 (skip-chars-forward "ab12 x" "^[:space:]" 1 nil (4 5))
                 (skip-chars-forward "\u00e9\u00e8\u00eaz" "\u00e8-\u00ea" 1 nil (3 4))
                 (skip-chars-forward "\u00e9\u00e8\u00eaz" "\u00ea-\u00e8" 1 nil (0 1))
                 (skip-chars-forward "\u00e9\u00e8\u00eaz" "\u00e8-\u00eaa-y" 1 nil (3 4))
                 (skip-chars-forward "\u00e9\u00e8\u00eaz" "^z" 1 nil (3 4))
                 (skip-chars-forward "\u00e9\u00e8\u00eaz" "^\u00e8" 1 nil (1 2))
                 (skip-chars-forward "\u4e00\u4e8c\u00e9" "\u4e00-\u9fff" 1 nil (2 3))
                 (skip-chars-backward "x\u4e00\u4e8c" "\u4e00-\u9fff" 4 nil (-2 2))
                 (skip-syntax-forward "foo_bar baz" "w_" 1 nil (7 8))
                 (skip-syntax-forward "foo_bar baz" "w" 1 nil (3 4))
                 (skip-syntax-forward "foo_bar baz" "^ " 1 nil (7 8))
                 (skip-syntax-forward "foo_bar baz" "^" 1 nil (11 12))
                 (skip-syntax-forward "foo bar" "w" 5 2 (0 5))
                 (skip-syntax-forward "foo bar" "x" 1 nil (0 1))
                 (skip-syntax-backward "foo bar" "w" 8 nil (-3 5))
                 (skip-syntax-backward "(foo" "w(" 5 nil (-4 1))
                 (skip-syntax-forward "\u00e9t\u00e9 x" "w" 1 nil (3 4))
                 (skip-syntax-forward "\u00e9t\u00e9 x" "\u00e9w" 1 nil (5 6))))
    (check (equal (apply #'syntax-test-skip (syntax-test-all-but-last row)) (syntax-test-last row))))
  (check (equal (syntax-test-error-data (lambda () (skip-chars-forward "[:foo:]")))
                '("Invalid ISO C character class")))
  (check-error wrong-type-argument (skip-chars-forward 'a))
  (check-error wrong-type-argument (skip-syntax-backward nil))
  (check-error wrong-type-argument (skip-chars-forward "a" "b")))

(define-test skip-chars-raw-bytes
  ;; A unibyte set's bytes 128-255 are raw bytes in multibyte text, not the
  ;; letters with those codes; a multibyte set names the letters.
  (let ((text (concat (string (+ #x3fff00 #xe9) (+ #x3fff00 #xea)) "\u00e9x")))
    (dolist (row (list (list (unibyte-string #xe9 #xea) '(2 3))
                       (list (unibyte-string #xe0 ?- #xff) '(2 3))
                       (list (concat "^" (unibyte-string #xe9)) '(0 1))
                       (list "\u00e9" '(0 1))
                       (list "^\u00e9" '(2 3))))
      (check (equal (syntax-test-skip #'skip-chars-forward text (car row) 1 nil) (car (cdr row)))))
    (check (equal (syntax-test-skip #'skip-chars-forward text "\u00e9" 3 nil) '(1 4)))))

;;; Word motion

(defun syntax-test-forward-word (text start count)
  "(RESULT POINT) of `forward-word' COUNT in TEXT from START."
  (syntax-test-in-buffer text
    (lambda () (goto-char start) (let ((r (forward-word count))) (list r (point))))))

(define-test forward-word
  ;; Each row: text, start, count, and (result point).
  (dolist (row '(("foo bar" 1 2 (t 8))
                 ("foo bar" 1 1 (t 4))
                 ("foo bar" 1 3 (nil 8))
                 ("foo bar" 8 -1 (t 5))
                 ("foo bar" 8 -3 (nil 1))
                 ("foo bar" 3 0 (t 3))
                 ("  foo, bar!" 1 2 (t 11))
                 ("foo\\bar baz" 1 1 (t 4))
                 ("abc\u03b1\u03b2\u03b3 x" 1 1 (t 4))
                 ("abc\u03b1\u03b2\u03b3 x" 7 -1 (t 4))
                 ("\u00e9t\u00e9 \u4e00" 1 2 (t 6))))
    (check (equal (apply #'syntax-test-forward-word (syntax-test-all-but-last row)) (syntax-test-last row))))
  (check (equal (syntax-test-forward-word "foo bar" 1 nil) '(t 4)))
  ;; The backslash made a letter's script, so that only its syntax decides.
  (let ((words-include-escapes t)
        (char-script-table (copy-sequence char-script-table)))
    (aset char-script-table ?\\ 'latin)
    (check (equal (syntax-test-forward-word "foo\\bar baz" 1 1) '(t 8)))
    (check (equal (syntax-test-forward-word "foo\\bar baz" 8 -1) '(t 1)))
    (let ((words-include-escapes nil))
      (check (equal (syntax-test-forward-word "foo\\bar baz" 1 1) '(t 4)))))
  (check-error wrong-type-argument (forward-word 'a))
  (check-error wrong-type-argument (forward-word 1.0)))

(defun syntax-test-with-boundary (char fn thunk)
  "Call THUNK with FN as the word-boundary function of CHAR."
  (let ((old (aref find-word-boundary-function-table char))
        (sym (make-symbol "syntax-test-boundary")))
    (fset sym fn)
    (aset find-word-boundary-function-table char sym)
    (unwind-protect (funcall thunk) (aset find-word-boundary-function-table char old))))

(define-test word-boundary-functions
  (let ((seen nil))
    ;; Each row: what the function returns, count, start, and the point reached.
    (dolist (row '((3 1 1 3) (nil 1 1 2) (100 1 1 2) (1 1 1 2) (foo 1 1 2)
                   (5 -1 8 5) (nil -1 8 7) (8 -1 8 7)))
      (syntax-test-with-boundary ?x (lambda (pos lim) (setq seen (list pos lim)) (car row))
        (lambda ()
          (check (equal (car (cdr (syntax-test-forward-word "xabcdex" (nth 2 row) (nth 1 row))))
                        (nth 3 row))))))
    ;; The function gets the position of the word's first (last) character and the edge.
    (syntax-test-with-boundary ?x (lambda (pos lim) (setq seen (list pos lim)) nil)
      (lambda ()
        (syntax-test-forward-word "  xab" 1 1)
        (check (equal seen '(3 6)))
        (syntax-test-forward-word "abx  " 6 -1)
        (check (equal seen '(3 1))))))
  ;; A function that deletes the text leaves the scan inside what remains.
  (syntax-test-with-boundary ?x (lambda (_pos _lim) (delete-region (point-min) (point-max)) nil)
    (lambda ()
      (check (equal (syntax-test-forward-word "xabc def" 1 2) '(nil 1)))
      (check (equal (syntax-test-forward-word "abc dex" 8 -2) '(nil 1))))))

(define-test forward-word-fields
  ;; The target is constrained to the field of the old point: "foo " is one field.
  (dolist (row '((1 2 (nil 5)) (1 1 (t 4)) (6 -2 (nil 5))))
    (check (equal (syntax-test-in-buffer "foo bar baz"
                    (lambda ()
                      (put-text-property 1 5 'field 'head)
                      (goto-char (car row))
                      (let ((r (forward-word (nth 1 row)))) (list r (point)))))
                  (nth 2 row)))))

;;; syntax_motion_test.ol ends here
