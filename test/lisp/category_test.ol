;;; category_test.ol --- category sets, category tables and their changes  -*- lexical-binding: t -*-

;; Most cases are rows (WHAT VALUE WANTED) checked by one function, so that
;; the file stays cheap to load under collection stress.

(defun category-test-rows (rows)
  "Check each row (WHAT VALUE WANTED) of ROWS: VALUE must be `equal' to WANTED."
  (dolist (row rows)
    (check (equal (cons (car row) (nth 1 row)) (cons (car row) (nth 2 row))))))

(defun category-test-bits (set)
  "The numbers of the bits set in SET."
  (let ((bits nil) (i (1- (length set))))
    (while (>= i 0)
      (if (aref set i) (setq bits (cons i bits)))
      (setq i (1- i)))
    bits))

(defun category-test-set (bits)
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

(defun category-test-one-run (table from to)
  "Non-nil when every character FROM..TO of TABLE holds one object: one run
of `map-char-table' covers them."
  (let ((covered nil))
    (map-char-table (lambda (key _value)
                      (if (if (consp key) (and (<= (car key) from) (<= to (cdr key))) (= from to key))
                          (setq covered t)))
                    table)
    covered))

(defun category-test-mnemonics (table chars)
  "The mnemonics of the sets of CHARS in TABLE."
  (mapcar (lambda (c) (category-set-mnemonics (aref table c))) chars))

(defvar category-test-buffers 0)

(defun category-test-in-buffer (table thunk)
  "Call THUNK in a new buffer whose category table is TABLE (unless nil), then go back."
  (let ((old (current-buffer)))
    (setq category-test-buffers (1+ category-test-buffers))
    (set-buffer (get-buffer-create (concat "category-test-" (number-to-string category-test-buffers))))
    (unwind-protect
        (progn (if table (set-category-table table))
               (funcall thunk))
      (set-buffer old))))

(define-test category-sets
  (category-test-rows
   (append
    ;; `make-category-set': the bits of the sets it makes, and its errors.
    (mapcar (lambda (row)
              (list (car row) (category-test-bits (make-category-set (car row))) (nth 1 row)))
            '(("ab" (97 98)) ("" nil) (" ~" (32 126)) ("aa" (97))))
    (list (list "length" (length (make-category-set "a")) 128)
          (list "byte 127" (category-test-error (lambda () (make-category-set "a\177")))
                '(wrong-type-argument categoryp 127))
          (list "byte 31" (category-test-error (lambda () (make-category-set "\037")))
                '(wrong-type-argument categoryp 31))
          (list "symbol" (category-test-error (lambda () (make-category-set 'ab)))
                '(wrong-type-argument stringp ab))
          (list "multibyte" (category-test-error (lambda () (make-category-set (string-to-multibyte "ab"))))
                '(error "Multibyte string in `make-category-set'")))
    ;; `category-set-mnemonics' of sets with the given bits.
    (mapcar (lambda (row)
              (list (car row) (category-set-mnemonics (category-test-set (car row))) (nth 1 row)))
            '(((32 126) " ~") ((10) "") ((97 98 99) "abc") ((31 127) "") (nil "")))
    (list (list "unordered" (category-set-mnemonics (make-category-set "zb a")) " abz"))
    (mapcar (lambda (bad)
              (list bad (category-test-error (lambda () (category-set-mnemonics bad)))
                    (list 'wrong-type-argument 'categorysetp bad)))
            (list (make-bool-vector 127 nil) (make-bool-vector 129 nil) "ab" nil)))))

(define-test defining-categories
  (let ((table (make-category-table))
        (other (make-char-table 'category-test)))
    (let ((first-unused (get-unused-category table))
          (defined (define-category ?  "space" table)))
      (define-category ?! "bang" table)
      (category-test-rows
       (list (list "first unused" first-unused ? )
             (list "value" defined nil)
             (list "next unused" (get-unused-category table) 34)
             (list "docstring" (category-docstring ?! table) "bang")
             (list "undefined" (category-docstring ?a table) nil))))
    ;; Each row: the arguments and the error; none defines anything.
    (category-test-rows
     (mapcar (lambda (row)
               (list (car row) (category-test-error (lambda () (apply #'define-category (car row)))) (nth 1 row)))
             (list (list (list ?! "again" table) '(error "Category `!' is already defined"))
                   (list (list 127 "x" table) '(wrong-type-argument categoryp 127))
                   (list (list ?a 'doc table) '(wrong-type-argument stringp doc))
                   (list (list ?a "doc" 'table) '(wrong-type-argument category-table-p table))
                   (list (list ?a "doc" other) (list 'wrong-type-argument 'category-table-p other)))))
    (category-test-rows
     (list (list "kept" (category-docstring ?! table) "bang")
           (list "still undefined" (category-docstring ?a table) nil)
           (list "bad table" (category-test-error (lambda () (category-docstring ?a 5)))
                 '(wrong-type-argument category-table-p 5))
           (list "bad category" (category-test-error (lambda () (category-docstring 31 table)))
                 '(wrong-type-argument categoryp 31))))
    ;; When all 95 are defined none is left.
    (fillarray (char-table-extra-slot table 0) "x")
    (check-not (get-unused-category table)))
  ;; Without TABLE the current buffer's table is used.
  (let ((table (make-category-table)))
    (category-test-in-buffer
     table
     (lambda ()
       (define-category ?q "queue")
       (category-test-rows
        (list (list "here" (category-docstring ?q) "queue")
              (list "in the table" (category-docstring ?q table) "queue")
              (list "unused" (get-unused-category) ? )))))))

(define-test category-tables
  (let ((table (make-category-table))
        (standard (standard-category-table)))
    (category-test-rows
     (list (list "made" (category-table-p table) t)
           (list "purpose" (char-table-subtype table) 'category-table)
           (list "default" (char-table-range table nil) (make-category-set ""))
           (list "docstrings" (char-table-extra-slot table 0) (make-vector 95 nil))
           (list "shared sets" (char-table-extra-slot table 1) nil)
           ;; Every top-level block has an empty set of its own.
           (list "empty" (aref table 0) (make-category-set ""))
           (list "one block" (eq (aref table 0) (aref table 65535)) t)
           (list "two blocks" (eq (aref table 65535) (aref table 65536)) nil)
           (list "not the default" (eq (aref table 0) (char-table-range table nil)) nil)
           ;; The standard table: every character has its empty default.
           (list "standard" (category-table-p standard) t)
           (list "standard default" (char-table-range standard nil) (make-category-set ""))
           (list "standard sets" (eq (aref standard ?a) (aref standard 200000)) t)
           (list "new buffer" (category-test-in-buffer nil #'category-table) standard))))
  (category-test-rows
   (mapcar (lambda (row) (list (car row) (category-table-p (car row)) (nth 1 row)))
           (list (list (make-char-table 'category-table) t)
                 (list (make-char-table 'case-table) nil)
                 (list (make-vector 2 nil) nil)
                 (list 'category-table nil))))
  ;; A table made while the purpose asked for fewer extra slots has no room
  ;; for the docstrings.
  (let ((saved (get 'category-table 'char-table-extra-slots)) short)
    (unwind-protect
        (progn (put 'category-table 'char-table-extra-slots 1)
               (setq short (make-char-table 'category-table)))
      (put 'category-table 'char-table-extra-slots saved))
    (check-not (category-table-p short))
    (check-error wrong-type-argument (define-category ?a "a" short))))

(define-test set-category-table
  (let ((table (category-test-table ?x)))
    (modify-category-entry ?a ?x table)
    (category-test-rows
     (category-test-in-buffer
      table
      (lambda ()
        (append
         (list (list "installed" (category-table) table)
               (list "with x" (category-set-mnemonics (char-category-set ?a)) "x")
               (list "without" (category-set-mnemonics (char-category-set ?b)) "")
               (list "not a character" (category-test-error (lambda () (char-category-set -1)))
                     '(wrong-type-argument characterp -1)))
         (mapcar (lambda (bad)
                   (list bad (category-test-error (lambda () (set-category-table bad)))
                         (list 'wrong-type-argument 'category-table-p bad)))
                 (list nil 5 (make-char-table 'case-table)))
         (list (list "still installed" (category-table) table))))))
    ;; Other buffers keep theirs.
    (check-not (eq (category-table) table))))

(define-test modify-category-entry
  ;; 0..127 share S1 and 128..255 share S2: one new set for each run, and
  ;; the block past the range keeps its own.
  (let* ((table (category-test-table ?a))
         (s1 (make-category-set "b"))
         (s2 (make-category-set "c"))
         (after (progn (set-char-table-range table '(0 . 127) s1)
                       (set-char-table-range table '(128 . 255) s2)
                       (aref table 256)))
         (value (modify-category-entry '(0 . 255) ?a table)))
    (category-test-rows
     (list (list "value" value nil)
           (list "sets" (category-test-mnemonics table '(0 127 128 255 256)) '("ab" "ab" "ac" "ac" ""))
           (list "first run" (category-test-one-run table 0 127) t)
           (list "second run" (category-test-one-run table 128 255) t)
           (list "past the range" (eq (aref table 256) after) t)
           (list "new sets" (hash-table-count (char-table-extra-slot table 1)) 2)
           ;; The sets it had are not changed in place.
           (list "old sets" (mapcar #'category-set-mnemonics (list s1 s2)) '("b" "c")))))
  ;; Equal sets end as one object, within one call and across calls; so
  ;; does a set emptied with RESET.
  (let ((table (category-test-table ?a ?b)))
    (set-char-table-range table '(0 . 99) (make-category-set "b"))
    (set-char-table-range table '(100 . 199) (make-category-set "b"))
    (modify-category-entry '(0 . 199) ?a table)
    (let ((one-run (category-test-one-run table 0 199)))
      (modify-category-entry 70000 ?a table)
      (modify-category-entry 70000 ?b table)
      (modify-category-entry 140000 ?b table)
      (modify-category-entry 140000 ?a table)
      (let ((shared (list (eq (aref table 70000) (aref table 140000)) (eq (aref table 70000) (aref table 5))))
            (count (hash-table-count (char-table-extra-slot table 1))))
        (modify-category-entry 70000 ?a table t)
        (modify-category-entry 70000 ?b table t)
        (modify-category-entry '(300 . 310) ?b table)
        (modify-category-entry '(300 . 310) ?b table t)
        (category-test-rows
         (list (list "one call" one-run t)
               (list "across calls" shared '(t t))
               (list "distinct sets" count 3)
               (list "emptied" (category-set-mnemonics (aref table 70000)) "")
               (list "emptied alike" (eq (aref table 300) (aref table 70000)) t))))))
  ;; Asking for the state a run already has changes nothing and copies nothing.
  (let* ((table (category-test-table ?a ?b))
         (before (aref table ?q)))
    (modify-category-entry ?q ?a table t)
    (let ((unchanged (eq (aref table ?q) before))
          (copies (char-table-extra-slot table 1)))
      (modify-category-entry ?q ?a table)
      (let ((with-a (aref table ?q)))
        (modify-category-entry ?q ?a table)
        (category-test-rows
         (list (list "reset of an absent category" unchanged t)
               (list "no copy" copies nil)
               (list "adding a present category" (eq (aref table ?q) with-a) t))))))
  ;; Without TABLE the current buffer's table changes.
  (let ((table (category-test-table ?k)))
    (category-test-in-buffer
     table
     (lambda ()
       (modify-category-entry '(?a . ?c) ?k)
       (check (equal (mapcar (lambda (c) (category-set-mnemonics (char-category-set c))) '(?a ?b ?c ?d))
                     '("k" "k" "k" ""))))))
  ;; A range running backwards changes nothing.
  (let* ((table (category-test-table ?a))
         (before (aref table ?q)))
    (modify-category-entry (cons ?z ?a) ?a table)
    (check (eq (aref table ?q) before))))

(define-test modify-category-entry-errors-change-nothing
  (let* ((table (category-test-table ?a))
         (before (aref table ?q)))
    ;; Each row: the arguments and the error.
    (category-test-rows
     (mapcar (lambda (row)
               (list (car row)
                     (list (category-test-error (lambda () (apply #'modify-category-entry (car row))))
                           (eq (aref table ?q) before)
                           (char-table-extra-slot table 1))
                     (list (nth 1 row) t nil)))
             (list (list (list ?q ?z table) '(error "Undefined category: z"))
                   (list (list ?q 127 table) '(wrong-type-argument categoryp 127))
                   (list (list "q" ?a table) '(wrong-type-argument consp "q"))
                   (list (list -1 ?a table) '(wrong-type-argument characterp -1))
                   (list (list 4194304 ?a table) '(wrong-type-argument characterp 4194304))
                   (list (list (cons ?a "z") ?a table) '(wrong-type-argument characterp "z"))
                   (list (list (cons nil ?z) ?a table) '(wrong-type-argument characterp nil))
                   (list (list ?q ?a 'table) '(wrong-type-argument category-table-p table)))))))

(define-test copy-category-table
  (let* ((table (category-test-table ?a))
         (copy (progn (modify-category-entry '(?a . ?z) ?a table)
                      (copy-category-table table))))
    (define-category ?b "b" copy)
    (modify-category-entry ?m ?b copy)
    (category-test-rows
     (list (list "a category table" (category-table-p copy) t)
           ;; Equal sets, but the copy's own objects.
           (list "sets" (aref copy ?n) (aref table ?n))
           (list "own sets" (eq (aref copy ?n) (aref table ?n)) nil)
           (list "default" (char-table-range copy nil) (char-table-range table nil))
           (list "own default" (eq (char-table-range copy nil) (char-table-range table nil)) nil)
           ;; The docstring vector is its own; the table of shared sets is not.
           (list "docstrings" (category-docstring ?a copy) "a")
           (list "own docstrings" (category-docstring ?b table) nil)
           (list "shared sets" (eq (char-table-extra-slot copy 1) (char-table-extra-slot table 1)) t)
           ;; Changing the copy leaves the source alone.
           (list "changed" (category-test-mnemonics copy '(?m)) '("ab"))
           (list "source" (category-test-mnemonics table '(?m)) '("a")))))
  ;; Without TABLE it copies the standard table.
  (let ((copy (copy-category-table))
        (standard (standard-category-table)))
    (category-test-rows
     (list (list "standard default" (char-table-range copy nil) (char-table-range standard nil))
           (list "own docstrings" (eq (char-table-extra-slot copy 0) (char-table-extra-slot standard 0)) nil)
           (list "bad table" (category-test-error (lambda () (copy-category-table 'x)))
                 '(wrong-type-argument category-table-p x))))))

;;; category_test.ol ends here
