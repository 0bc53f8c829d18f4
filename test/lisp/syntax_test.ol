;;; syntax_test.ol --- syntax tables, descriptors, syntax-table properties, skipping and word motion  -*- lexical-binding: t -*-

(defvar syntax-test-buffers 0)

(defun syntax-test-in-buffer (text thunk)
  "Call THUNK in a new buffer holding TEXT, point at its start, then go back."
  (let ((old (current-buffer)))
    (setq syntax-test-buffers (1+ syntax-test-buffers))
    (set-buffer (get-buffer-create (concat "syntax-test-" (number-to-string syntax-test-buffers))))
    (unwind-protect
        (progn (insert text) (goto-char (point-min)) (funcall thunk))
      (set-buffer old))))

(defun syntax-test-all-but-last (list)
  (let ((r nil))
    (while (cdr list) (setq r (cons (car list) r) list (cdr list)))
    (nreverse r)))

(defun syntax-test-error-data (thunk)
  "The data of the error THUNK signals, or `no-error'."
  (condition-case err (progn (funcall thunk) 'no-error) (error (cdr err))))

(defun syntax-test-described (value)
  "The text `internal-describe-syntax-value' inserts for VALUE."
  (syntax-test-in-buffer "" (lambda () (internal-describe-syntax-value value) (buffer-string))))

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
  ;; Each row: a descriptor and the entry it gives.
  (dolist (row `(("w" (2)) ("." (1)) ("_" (3)) ("'" (6)) ("\"" (7)) ("$" (8)) ("\\" (9))
                 ("/" (10)) ("<" (11)) (">" (12)) ("!" (14)) ("|" (15)) ("-" (0))
                 ("w p" (,(+ 2 (ash 1 20)))) ("()" (4 . 41)) (")(" (5 . 40)) ("@" nil)
                 ("w 1234pbnc" (,(+ 2 (ash 255 16)))) ("w xyz" (2)) ("< 1b" (,(+ 11 (ash 1 16) (ash 1 21))))
                 ("(\u00e9" (4 . #xe9))
                 (,(unibyte-string 200) (0))
                 ;; A unibyte byte is one raw-byte character, never the start of a longer one.
                 (,(unibyte-string ?\( #xe9) (4 . ,(+ #x3fff00 #xe9)))))
    (check (equal (string-to-syntax (car row)) (car (cdr row)))))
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

(define-test modify-and-copy
  (let ((table (copy-syntax-table)))
    (check (syntax-table-p table))
    (check (eq (char-table-parent table) (standard-syntax-table)))
    (check-not (char-table-range table nil))
    (check (equal (aref table ?a) (aref (standard-syntax-table) ?a)))
    (check-not (modify-syntax-entry '(?a . ?c) "." table))
    (check (equal (list (aref table ?a) (aref table ?b) (aref table ?c) (aref table ?d)
                        (aref (standard-syntax-table) ?b))
                  '((1) (1) (1) (2) (2))))
    (modify-syntax-entry ?d "(]" table)
    (check (equal (aref table ?d) '(4 . ?\])))
    ;; An entry made nil goes to the parent.
    (aset table ?e nil)
    (syntax-test-in-buffer ""
      (lambda ()
        (check (eq (set-syntax-table table) table))
        (check (eq (syntax-table) table))
        (check (eq (char-syntax ?b) ?.))
        (check (eq (char-syntax ?e) ?w))
        (check (eq (matching-paren ?d) ?\]))))
    ;; Another buffer keeps the standard table.
    (syntax-test-in-buffer "" (lambda () (check (eq (syntax-table) (standard-syntax-table)))))
    (let ((copy (copy-syntax-table table)))
      (check-not (eq copy table))
      (check (equal (aref copy ?b) '(1)))))
  (check-error wrong-type-argument (modify-syntax-entry '(a . ?c) "."))
  (check-error wrong-type-argument (modify-syntax-entry "a" "."))
  (check-error wrong-type-argument (modify-syntax-entry ?a "." (make-char-table 'other)))
  (check-error wrong-type-argument (copy-syntax-table (make-char-table 'other)))
  (check-error wrong-type-argument (set-syntax-table nil))
  (check-not (syntax-table-p (make-char-table 'other)))
  (check-not (syntax-table-p nil)))

(define-test describe-syntax-value
  ;; Each row: an entry and the text that describes it.
  (dolist (row `((nil "default")
                 ((1) ". \twhich means: punctuation")
                 ((4 . 41) "()\twhich means: open, matches )")
                 ((15) "| \twhich means: string fence")
                 ((,(+ 11 (ash 1 16) (ash 1 21) (ash 1 22) (ash 1 23)))
                  "< 1bcn\twhich means: comment,\n\t  is the first character of a comment-start sequence (comment style b) (comment style c) (nestable)")
                 ((,(+ 12 (ash 1 18) (ash 1 19)))
                  "> 34\twhich means: endcomment,\n\t  is the first character of a comment-end sequence,\n\t  is the second character of a comment-end sequence")
                 ((,(+ 2 (ash 1 20)))
                  "w p\twhich means: word,\n\t  is a prefix character for `backward-prefix-chars'")
                 ((1 . a) "invalid") ((16) "invalid") (5 "invalid") ((a) "invalid")
                 (,(make-char-table 'other) "deeper char-table ...")))
    (check (equal (syntax-test-described (car row)) (car (cdr row)))))
  (let ((cell (list 1)))
    (check (eq (syntax-test-in-buffer "" (lambda () (internal-describe-syntax-value cell))) cell))))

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

;;; Syntax-table properties

(defun syntax-test-words (text prop-start prop-end value lookup count)
  "Point after `forward-word' COUNT in TEXT whose PROP-START..PROP-END has
`syntax-table' VALUE, with `parse-sexp-lookup-properties' LOOKUP."
  (syntax-test-in-buffer text
    (lambda ()
      (put-text-property prop-start prop-end 'syntax-table value)
      (setq syntax-propertize--done (point-max))
      (if (< count 0) (goto-char (point-max)))
      (let ((parse-sexp-lookup-properties lookup))
        (forward-word count)
        (point)))))

(define-test syntax-table-properties
  (let ((o-punct (copy-syntax-table)))
    (modify-syntax-entry ?o "." o-punct)
    ;; Each row: text, property span and value, lookup, count, point reached
    ;; (backward counts start at the end).
    (dolist (row `(("foo bar baz" 5 8 (1) t 2 12)
                   ("foo bar baz" 5 8 (1) nil 2 8)
                   ("foo bar baz" 5 8 (1) t -2 1)
                   ("foo bar baz" 5 8 (1) nil -1 9)
                   ("foo foo x" 1 4 ,o-punct t 2 8)
                   ("foo foo x" 1 4 ,o-punct nil 2 8)
                   ("foo foo x" 1 4 ,o-punct t 1 2)
                   ("foo foo x" 1 4 ,o-punct t -3 1)
                   ("fo foo x" 1 3 ,o-punct t -3 1)
                   ("foo foo x" 1 4 foo t 1 4)
                   ("foo foo x" 1 4 42 t 1 4)
                   ;; Just outside the stretch the buffer's table holds.
                   ("abxcd" 3 4 (1) t 1 3)
                   ("abxcd" 3 4 (1) t -1 4)))
      (check (equal (apply #'syntax-test-words (syntax-test-all-but-last row)) (nth 6 row)))))
  ;; skip-syntax sees the same override, backward too.
  (syntax-test-in-buffer "abcdef"
    (lambda ()
      (put-text-property 3 5 'syntax-table '(1))
      (setq syntax-propertize--done (point-max))
      (let ((parse-sexp-lookup-properties t))
        (check (eq (skip-syntax-forward "w") 2))
        (goto-char (point-max))
        (check (eq (skip-syntax-backward "w") -2))
        (check (eq (skip-syntax-backward ".") -2)))
      (goto-char (point-min))
      (check (eq (skip-syntax-forward "w") 6))))
  ;; char-syntax never looks at properties.
  (syntax-test-in-buffer "a"
    (lambda ()
      (put-text-property 1 2 'syntax-table '(1))
      (let ((parse-sexp-lookup-properties t))
        (check (eq (char-syntax ?a) ?w))))))

(defvar syntax-test-propertize-calls nil)

(defun syntax-test-with-propertize (hook thunk)
  "Call THUNK with HOOK as `internal--syntax-propertize'."
  (let ((old (symbol-function 'internal--syntax-propertize)))
    (fset 'internal--syntax-propertize hook)
    (unwind-protect (funcall thunk) (fset 'internal--syntax-propertize old))))

(define-test propertize-hook
  ;; The hook gets the next position to be read plus one, once when it
  ;; propertizes to the end.
  (setq syntax-test-propertize-calls nil)
  (syntax-test-with-propertize
   (lambda (pos)
     (setq syntax-test-propertize-calls (cons pos syntax-test-propertize-calls))
     (put-text-property 3 4 'syntax-table '(0))
     (setq syntax-propertize--done (point-max)))
   (lambda ()
     (syntax-test-in-buffer "abcdef"
       (lambda ()
         (setq syntax-propertize--done 1)
         (let ((parse-sexp-lookup-properties t))
           (check (eq (skip-syntax-forward "w") 2)))
         (check (equal syntax-test-propertize-calls '(2)))))))
  ;; Not called when the scan lies below the done position, nor with lookup off.
  (setq syntax-test-propertize-calls nil)
  (syntax-test-with-propertize
   (lambda (pos) (setq syntax-test-propertize-calls (cons pos syntax-test-propertize-calls))
     (setq syntax-propertize--done (point-max)))
   (lambda ()
     (syntax-test-in-buffer "abc def"
       (lambda ()
         (setq syntax-propertize--done 1)
         (forward-word 1)
         (check-not syntax-test-propertize-calls)
         (setq syntax-propertize--done (point-max))
         (let ((parse-sexp-lookup-properties t)) (forward-word 1))
         (check-not syntax-test-propertize-calls)))))
  ;; The hook's two errors.
  (dolist (row `((,(lambda (_pos) nil) "internal--syntax-propertize did not move syntax-propertize--done")
                 (,(lambda (_pos) (error "hook failed")) "internal--syntax-propertize did not move syntax-propertize--done")
                 (,(lambda (_pos) (goto-char 1) (insert "x")
                     (setq syntax-propertize--done (point-max)))
                  "internal--syntax-propertize modified the buffer!")))
    (syntax-test-with-propertize
     (car row)
     (lambda ()
       (syntax-test-in-buffer "abc"
         (lambda ()
           (setq syntax-propertize--done 1)
           (let ((parse-sexp-lookup-properties t))
             (check (equal (syntax-test-error-data (lambda () (forward-word 1)))
                           (cdr row))))))))))

;;; Skipping

(defun syntax-test-skip (fn text set start lim)
  "FN (a skip primitive) over TEXT from START with SET and LIM: (RESULT POINT)."
  (syntax-test-in-buffer text
    (lambda ()
      (goto-char start)
      (let ((r (funcall fn set lim))) (list r (point))))))

(define-test skip-chars
  ;; Each row: function, text, set, start, limit, and (distance point).
  (dolist (row `((skip-chars-forward "abc1def" "a-z" 1 nil (3 4))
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
    (check (equal (apply #'syntax-test-skip (syntax-test-all-but-last row)) (car (nthcdr (1- (length row)) row)))))
  (check (equal (syntax-test-error-data (lambda () (skip-chars-forward "[:foo:]")))
                '("Invalid ISO C character class")))
  (check-error wrong-type-argument (skip-chars-forward 'a))
  (check-error wrong-type-argument (skip-syntax-backward nil))
  (check-error wrong-type-argument (skip-chars-forward "a" "b")))

(define-test skip-chars-raw-bytes
  ;; A unibyte set's bytes 128-255 are raw bytes in multibyte text, not the
  ;; letters with those codes; a multibyte set names the letters.
  (let ((text (concat (string (+ #x3fff00 #xe9) (+ #x3fff00 #xea)) "\u00e9x")))
    (dolist (row `((,(unibyte-string #xe9 #xea) (2 3))
                   (,(unibyte-string #xe0 ?- #xff) (2 3))
                   (,(concat "^" (unibyte-string #xe9)) (0 1))
                   ("\u00e9" (0 1))
                   ("^\u00e9" (2 3))))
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
    (check (equal (apply #'syntax-test-forward-word (syntax-test-all-but-last row)) (car (nthcdr (1- (length row)) row)))))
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
  ;; The target goes through constrain-to-field with the old point.
  (let ((old (and (fboundp 'constrain-to-field) (symbol-function 'constrain-to-field)))
        (seen nil))
    (fset 'constrain-to-field (lambda (new old &rest _) (setq seen (list new old)) (min new 4)))
    (unwind-protect
        (progn
          (check (equal (syntax-test-forward-word "foo bar baz" 1 2) '(nil 4)))
          (check (equal seen '(8 1)))
          (check (equal (syntax-test-forward-word "foo bar baz" 1 1) '(t 4))))
      (if old (fset 'constrain-to-field old) (fmakunbound 'constrain-to-field)))))

;;; syntax_test.ol ends here
