;;; chartab_test.ol --- char-tables traversed and shrunk by Lisp functions; Unicode property tables  -*- lexical-binding: t -*-

(defun chartab-test-runs (table)
  "The (KEY VALUE) pairs `map-char-table' gives for TABLE, keys copied."
  (let ((runs nil))
    (map-char-table (lambda (key value)
                      (push (list (if (consp key) (cons (car key) (cdr key)) key) value) runs))
                    table)
    (nreverse runs)))

(define-test map-char-table-calls-lisp-functions
  (let ((table (make-char-table 'chartab-test)))
    (set-char-table-range table '(10 . 20) 'a)
    (set-char-table-range table 21 'b)
    (check (equal (chartab-test-runs table) '(((10 . 20) a) (21 b)))))
  ;; Runs are of `eq' values: equal strings stay apart.
  (let ((table (make-char-table 'chartab-test)))
    (set-char-table-range table '(65 . 66) (copy-sequence "x"))
    (set-char-table-range table '(67 . 68) (copy-sequence "x"))
    (check (equal (chartab-test-runs table) '(((65 . 66) "x") ((67 . 68) "x")))))
  ;; Gaps are filled from the parent.
  (let ((parent (make-char-table 'chartab-test))
        (child (make-char-table 'chartab-test)))
    (set-char-table-range parent '(0 . 127) 'p)
    (set-char-table-range child 65 'q)
    (set-char-table-parent child parent)
    (check (equal (chartab-test-runs child) '(((0 . 64) p) (65 q) ((66 . 127) p)))))
  ;; The function's errors and exits pass through the walk.
  (let ((table (make-char-table 'chartab-test)))
    (set-char-table-range table '(1 . 5) 'x)
    (set-char-table-range table 9 'y)
    (check-error wrong-type-argument (map-char-table (lambda (_key value) (car value)) table))
    (check (equal (catch 'found (map-char-table (lambda (key value) (if (eq value 'y) (throw 'found key))) table))
                  9))))

(define-test map-char-table-decodes-unicode-property-values
  ;; A property table with decoder 0 stores indexes into its value vector.
  (let ((table (make-char-table 'char-code-property-table)))
    (set-char-table-extra-slot table 1 0)
    (set-char-table-extra-slot table 4 [Lu Ll Nd])
    (set-char-table-range table '(65 . 90) 0)
    (set-char-table-range table '(97 . 122) 1)
    (set-char-table-range table 48 7)
    ;; A value outside the vector is shown as stored.
    (check (equal (chartab-test-runs table) '((48 7) ((65 . 90) Lu) ((97 . 122) Ll))))
    ;; Without decoder 0 the stored values are shown as they are.
    (set-char-table-extra-slot table 1 nil)
    (check (equal (assoc '(65 . 90) (chartab-test-runs table)) '((65 . 90) 0)))))

(define-test optimize-char-table-with-a-lisp-test
  (let ((table (make-char-table 'chartab-test))
        (calls 0))
    (set-char-table-range table '(8192 . 12287) 1)
    (set-char-table-range table 8199 2)
    ;; TEST says every pair of numbers is the same: the block folds.
    (optimize-char-table table (lambda (a b) (setq calls (1+ calls)) (and (numberp a) (numberp b))))
    (check (> calls 0))
    (check (equal (char-table-range table '(8192 . 8192)) 1))
    (check (equal (char-table-range table 8199) 1))
    (set-char-table-range table 8199 2)
    (check-error wrong-number-of-arguments (optimize-char-table table #'car))))

;; --- Unicode property tables

(defun chartab-test--property-table (decoder encoder values)
  "A fresh, uncompressed Unicode property table."
  (let ((table (make-char-table 'char-code-property-table)))
    (set-char-table-extra-slot table 1 decoder)
    (set-char-table-extra-slot table 2 encoder)
    (set-char-table-extra-slot table 4 values)
    table))

(define-test property-tables
  ;; The generated tables, as the bidi engine and case conversion see them.
  (let ((bidi (unicode-property-table-internal 'bidi-class))
        (mirror (unicode-property-table-internal 'mirroring))
        (brackets (unicode-property-table-internal 'bracket-type))
        (upper (unicode-property-table-internal 'uppercase))
        (special (unicode-property-table-internal 'special-uppercase)))
    (dolist (row `((,bidi ?a 1) (,bidi #x5D0 2) (,bidi ?1 3) (,bidi #x627 7) (,bidi ?\s 22) (,bidi ?! 23)
                   (,bidi #x202A 8) (,bidi #x2069 16) (,bidi #x300 20) (,bidi #xE0000 5)
                   (,mirror ?\( ?\)) (,mirror ?a nil) (,brackets ?\[ 2) (,brackets ?\] 3) (,brackets ?a 1)
                   (,upper ?a ?A) (,upper ?A nil) (,upper 955 923) (,special #xDF "SS") (,special ?a nil)))
      (check (equal (get-unicode-property-internal (car row) (nth 1 row)) (nth 2 row)))))
  ;; Unassigned code points in a right-to-left block default to R.
  (check (= (get-unicode-property-internal (unicode-property-table-internal 'bidi-class) #x7FF) 2))
  (check-error error (get-unicode-property-internal (make-char-table 'foo) ?a))
  (check-error wrong-type-argument (get-unicode-property-internal 'x ?a)))

(define-test decoders-and-encoders
  (let ((table (chartab-test--property-table 0 nil [Lu Ll])))
    (set-char-table-range table ?b 1)
    (set-char-table-range table ?c 7)
    (check (eq (get-unicode-property-internal table ?b) 'Ll))
    (check (eq (get-unicode-property-internal table ?a) 'Lu))
    (check (= (get-unicode-property-internal table ?c) 7)))
  (let ((table (chartab-test--property-table nil 2 [7 9])))
    (put-unicode-property-internal table ?x 42)
    (check (= (aref table ?x) 2))
    (check (equal (char-table-extra-slot table 4) [7 9 42]))
    (put-unicode-property-internal table ?y 9)
    (check (= (aref table ?y) 1))
    (check (equal (char-table-extra-slot table 4) [7 9 42]))
    (check-error wrong-type-argument (put-unicode-property-internal table ?z 'a)))
  (let ((table (chartab-test--property-table 0 1 [nil Lu Ll])))
    (put-unicode-property-internal table ?q 'Ll)
    (check (eq (get-unicode-property-internal table ?q) 'Ll))
    (check (equal (condition-case err (put-unicode-property-internal table ?q 'Zz) (error err))
                  '(wrong-type-argument "Unicode property value" Zz)))
    (check (eq (get-unicode-property-internal table ?q) 'Ll)))
  (let ((table (chartab-test--property-table nil 0 nil)))
    (put-unicode-property-internal table ?a ?b)
    (check (= (aref table ?a) ?b))
    (check-error wrong-type-argument (put-unicode-property-internal table ?a "b"))))

(define-test property-files
  ;; A file that cannot be loaded, or that makes no property table: the
  ;; alist's entry is all there is.
  (let ((load-path (cons harness-fixtures load-path))
        (char-code-property-alist '((chartab-test-missing . "no-such-file.ol")
                                    (chartab-test-bad . "not-a-table.ol"))))
    (check (equal (unicode-property-table-internal 'chartab-test-missing) "no-such-file.ol"))
    (check (equal (unicode-property-table-internal 'chartab-test-bad) [not a table]))
    (check-not (unicode-property-table-internal 'chartab-test-unknown))))

(define-test lisp-functions-over-generated-tables
  ;; Over a generated table's compressed blocks a Lisp function sees the
  ;; decoded values too.
  (let (seen)
    (map-char-table (lambda (key value) (if (eq key #xDF) (setq seen value)))
                    (unicode-property-table-internal 'special-uppercase))
    (check (equal seen "SS"))))

;;; chartab_test.ol ends here
