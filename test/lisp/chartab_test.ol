;;; chartab_test.ol --- char-tables traversed and shrunk by Lisp functions  -*- lexical-binding: t -*-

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
  (put 'char-code-property-table 'char-table-extra-slots 5)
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

;;; chartab_test.ol ends here
