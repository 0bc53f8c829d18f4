;;; category_test.ol --- category sets, category tables and their changes  -*- lexical-binding: t -*-

(defun category-test-bits (set)
  "The numbers of the bits set in SET."
  (let ((bits nil) (i (1- (length set))))
    (while (>= i 0)
      (if (aref set i) (setq bits (cons i bits)))
      (setq i (1- i)))
    bits))

(defun category-test-set (&rest bits)
  (let ((set (make-bool-vector 128 nil)))
    (dolist (b bits) (aset set b t))
    set))

(defun category-test-error (thunk)
  "The error THUNK signals, as (SYMBOL . DATA), or nil; messages keep their grave quotes."
  (let ((text-quoting-style 'grave))
    (condition-case err (progn (funcall thunk) nil) (error err))))

(defun category-test-table (&rest categories)
  "A new category table with CATEGORIES defined."
  (let ((table (make-category-table)))
    (dolist (c categories) (define-category c (string c) table))
    table))

(defun category-test-all-eq (table from to)
  "Non-nil when every character FROM..TO of TABLE holds the value of FROM."
  (let ((value (aref table from)) (c from) (same t))
    (while (and same (<= c to))
      (setq same (eq (aref table c) value) c (1+ c)))
    same))

(define-test category-sets
  ;; Each row: the string given to `make-category-set' and the bits set.
  (dolist (row '(("ab" (97 98)) ("" nil) (" ~" (32 126)) ("aa" (97))))
    (let ((set (make-category-set (car row))))
      (check (and (bool-vector-p set) (= (length set) 128)))
      (check (equal (category-test-bits set) (car (cdr row))))))
  ;; Each row: a string and the error it gives.
  (dolist (row (list (list "a\177" '(wrong-type-argument categoryp 127))
                     (list "\037" '(wrong-type-argument categoryp 31))
                     (list 'ab '(wrong-type-argument stringp ab))
                     (list (string-to-multibyte "ab") '(error "Multibyte string in `make-category-set'"))))
    (check (equal (category-test-error (lambda () (make-category-set (car row)))) (car (cdr row)))))
  ;; Each row: the bits of a set and its mnemonics.
  (dolist (row '(((32 126) " ~") ((10) "") ((97 98 99) "abc") ((31 127) "") (nil "")))
    (check (equal (category-set-mnemonics (apply #'category-test-set (car row))) (car (cdr row)))))
  (check (equal (category-set-mnemonics (make-category-set "zb a")) " abz"))
  (dolist (bad (list (make-bool-vector 127 nil) (make-bool-vector 129 nil) "ab" nil))
    (check (equal (category-test-error (lambda () (category-set-mnemonics bad)))
                  (list 'wrong-type-argument 'categorysetp bad)))))

(define-test defining-categories
  (let ((table (make-category-table))
        (other (make-char-table 'category-test)))
    (check (eq (get-unused-category table) ? ))
    (check-not (define-category ?  "space" table))
    (define-category ?! "bang" table)
    (check (eq (get-unused-category table) 34))
    (check (equal (category-docstring ?! table) "bang"))
    (check-not (category-docstring ?a table))
    ;; Each row: the arguments and the error; none defines anything.
    (dolist (row (list (list (list ?! "again" table) '(error "Category `!' is already defined"))
                       (list (list 127 "x" table) '(wrong-type-argument categoryp 127))
                       (list (list ?a 'doc table) '(wrong-type-argument stringp doc))
                       (list (list ?a "doc" 'table) '(wrong-type-argument category-table-p table))
                       (list (list ?a "doc" other) (list 'wrong-type-argument 'category-table-p other))))
      (check (equal (category-test-error (lambda () (apply #'define-category (car row)))) (car (cdr row)))))
    (check (equal (category-docstring ?! table) "bang"))
    (check-not (category-docstring ?a table))
    (check (equal (category-test-error (lambda () (category-docstring ?a 5)))
                  '(wrong-type-argument category-table-p 5)))
    (check (equal (category-test-error (lambda () (category-docstring 31 table)))
                  '(wrong-type-argument categoryp 31)))
    ;; When all 95 are defined none is left.
    (let ((c 34))
      (while (<= c 126) (define-category c "x" table) (setq c (1+ c))))
    (check-not (get-unused-category table)))
  ;; Without TABLE the current buffer's table is used.
  (let ((table (make-category-table)))
    (with-category-test-buffer
     table
     (lambda ()
       (define-category ?q "queue")
       (check (equal (category-docstring ?q) "queue"))
       (check (equal (category-docstring ?q table) "queue"))
       (check (eq (get-unused-category) ? ))))))

(defvar category-test-buffers 0)

(defun with-category-test-buffer (table thunk)
  "Call THUNK in a new buffer whose category table is TABLE, then go back."
  (let ((old (current-buffer)))
    (setq category-test-buffers (1+ category-test-buffers))
    (set-buffer (get-buffer-create (concat "category-test-" (number-to-string category-test-buffers))))
    (unwind-protect
        (progn (if table (check (eq (set-category-table table) table)))
               (funcall thunk))
      (set-buffer old))))

(define-test category-tables
  (let ((table (make-category-table)))
    (check (category-table-p table))
    (check (eq (char-table-subtype table) 'category-table))
    (check (equal (char-table-range table nil) (make-category-set "")))
    (check (equal (char-table-extra-slot table 0) (make-vector 95 nil)))
    (check-not (char-table-extra-slot table 1))
    ;; Every top-level block has an empty set of its own.
    (check (equal (aref table 0) (make-category-set "")))
    (check (eq (aref table 0) (aref table 65535)))
    (check-not (eq (aref table 65535) (aref table 65536)))
    (check-not (eq (aref table 0) (char-table-range table nil))))
  ;; Each row: an object and whether it is a category table.
  (dolist (row (list (list (make-char-table 'category-table) t)
                     (list (make-char-table 'case-table) nil)
                     (list (make-vector 2 nil) nil)
                     (list 'category-table nil)))
    (check (eq (category-table-p (car row)) (car (cdr row)))))
  ;; A table made while the purpose asked for fewer extra slots has no room
  ;; for the docstrings.
  (let ((saved (get 'category-table 'char-table-extra-slots)) short)
    (unwind-protect
        (progn (put 'category-table 'char-table-extra-slots 1)
               (setq short (make-char-table 'category-table)))
      (put 'category-table 'char-table-extra-slots saved))
    (check-not (category-table-p short))
    (check-error wrong-type-argument (define-category ?a "a" short)))
  ;; The standard table: no category defined, every character the empty set.
  (let ((standard (standard-category-table)))
    (check (category-table-p standard))
    (check (equal (char-table-range standard nil) (make-category-set "")))
    (check (eq (char-table-range standard ?a) (char-table-range standard 200000)))
    (with-category-test-buffer nil (lambda () (check (eq (category-table) standard))))))

(define-test set-category-table
  (let ((table (category-test-table ?x)))
    (modify-category-entry ?a ?x table)
    (with-category-test-buffer
     table
     (lambda ()
       (check (eq (category-table) table))
       (check (equal (category-set-mnemonics (char-category-set ?a)) "x"))
       (check (equal (category-set-mnemonics (char-category-set ?b)) ""))
       (check (equal (category-test-error (lambda () (char-category-set -1)))
                     '(wrong-type-argument characterp -1)))
       (dolist (bad (list nil 5 (make-char-table 'case-table)))
         (check (equal (category-test-error (lambda () (set-category-table bad)))
                       (list 'wrong-type-argument 'category-table-p bad))))
       (check (eq (category-table) table))))
    ;; Other buffers keep theirs.
    (check-not (eq (category-table) table))))

(define-test modify-category-entry
  ;; 0..127 share S1 and 128..255 share S2: one new set for each run, and
  ;; the block past the range keeps its own.
  (let ((table (category-test-table ?a))
        (s1 (make-category-set "b"))
        (s2 (make-category-set "c")))
    (set-char-table-range table '(0 . 127) s1)
    (set-char-table-range table '(128 . 255) s2)
    (let ((after (aref table 256)))
      (check-not (modify-category-entry '(0 . 255) ?a table))
      (check (equal (category-set-mnemonics (aref table 0)) "ab"))
      (check (equal (category-set-mnemonics (aref table 255)) "ac"))
      (check (category-test-all-eq table 0 127))
      (check (category-test-all-eq table 128 255))
      (check (eq (aref table 256) after))
      (check (= (hash-table-count (char-table-extra-slot table 1)) 2))
      ;; The sets it had are not changed in place.
      (check (equal (category-set-mnemonics s1) "b"))
      (check (equal (category-set-mnemonics s2) "c"))))
  ;; Equal sets end as one object, within one call and across calls.
  (let ((table (category-test-table ?a ?b)))
    (set-char-table-range table '(0 . 99) (make-category-set "b"))
    (set-char-table-range table '(100 . 199) (make-category-set "b"))
    (modify-category-entry '(0 . 199) ?a table)
    (check (category-test-all-eq table 0 199))
    (modify-category-entry 70000 ?a table)
    (modify-category-entry 70000 ?b table)
    (modify-category-entry 140000 ?b table)
    (modify-category-entry 140000 ?a table)
    (check (eq (aref table 70000) (aref table 140000)))
    (check (eq (aref table 70000) (aref table 5)))
    (check (= (hash-table-count (char-table-extra-slot table 1)) 3))
    ;; RESET removes the category; the emptied set is shared too.
    (modify-category-entry 70000 ?a table t)
    (modify-category-entry 70000 ?b table t)
    (check (equal (category-set-mnemonics (aref table 70000)) ""))
    (modify-category-entry '(300 . 310) ?b table)
    (modify-category-entry '(300 . 310) ?b table t)
    (check (eq (aref table 300) (aref table 70000))))
  ;; Asking for the state a run already has changes nothing and copies nothing.
  (let* ((table (category-test-table ?a ?b))
         (before (aref table ?q)))
    (modify-category-entry ?q ?a table t)
    (check (eq (aref table ?q) before))
    (check-not (char-table-extra-slot table 1))
    (modify-category-entry ?q ?a table)
    (let ((with-a (aref table ?q)))
      (modify-category-entry ?q ?a table)
      (check (eq (aref table ?q) with-a))))
  ;; Without TABLE the current buffer's table changes.
  (let ((table (category-test-table ?k)))
    (with-category-test-buffer
     table
     (lambda ()
       (modify-category-entry '(?a . ?c) ?k)
       (check (equal (category-set-mnemonics (char-category-set ?b)) "k"))
       (check (equal (category-set-mnemonics (char-category-set ?d)) ""))))))

(define-test modify-category-entry-errors-change-nothing
  (let* ((table (category-test-table ?a))
         (before (aref table ?q)))
    ;; Each row: the arguments and the error.
    (dolist (row (list (list (list ?q ?z table) '(error "Undefined category: z"))
                       (list (list ?q 127 table) '(wrong-type-argument categoryp 127))
                       (list (list "q" ?a table) '(wrong-type-argument consp "q"))
                       (list (list -1 ?a table) '(wrong-type-argument characterp -1))
                       (list (list 4194304 ?a table) '(wrong-type-argument characterp 4194304))
                       (list (list (cons ?a "z") ?a table) '(wrong-type-argument characterp "z"))
                       (list (list (cons nil ?z) ?a table) '(wrong-type-argument characterp nil))
                       (list (list ?q ?a 'table) '(wrong-type-argument category-table-p table))))
      (check (equal (category-test-error (lambda () (apply #'modify-category-entry (car row))))
                    (car (cdr row))))
      (check (eq (aref table ?q) before))
      (check-not (char-table-extra-slot table 1))))
  ;; A range running backwards changes nothing.
  (let* ((table (category-test-table ?a))
         (before (aref table ?q)))
    (modify-category-entry (cons ?z ?a) ?a table)
    (check (eq (aref table ?q) before))))

(define-test copy-category-table
  (let ((table (category-test-table ?a)))
    (modify-category-entry '(?a . ?z) ?a table)
    (let ((copy (copy-category-table table)))
      (check (category-table-p copy))
      ;; Equal sets, but the copy's own objects.
      (check (equal (aref copy ?m) (aref table ?m)))
      (check-not (eq (aref copy ?m) (aref table ?m)))
      (check (equal (char-table-range copy nil) (char-table-range table nil)))
      (check-not (eq (char-table-range copy nil) (char-table-range table nil)))
      ;; The docstring vector is its own; the table of shared sets is not.
      (check (equal (category-docstring ?a copy) "a"))
      (define-category ?b "b" copy)
      (check-not (category-docstring ?b table))
      (check (eq (char-table-extra-slot copy 1) (char-table-extra-slot table 1)))
      ;; Changing the copy leaves the source alone.
      (modify-category-entry ?m ?b copy)
      (check (equal (category-set-mnemonics (aref copy ?m)) "ab"))
      (check (equal (category-set-mnemonics (aref table ?m)) "a"))))
  ;; Without TABLE it copies the standard table.
  (let ((copy (copy-category-table)))
    (check (equal (char-table-range copy nil) (char-table-range (standard-category-table) nil)))
    (check-not (eq (char-table-extra-slot copy 0) (char-table-extra-slot (standard-category-table) 0))))
  (check (equal (category-test-error (lambda () (copy-category-table 'x)))
                '(wrong-type-argument category-table-p x))))

;;; category_test.ol ends here
