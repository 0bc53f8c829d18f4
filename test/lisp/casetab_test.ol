;;; casetab_test.ol --- case tables: the predicate, deriving on installation, the standard table  -*- lexical-binding: t -*-

(defun casetab-test-table (pairs)
  "A new case table whose downcase entries are PAIRS, ((CHARS . VALUE) ...);
CHARS is a character or a cons (FROM . TO)."
  (let ((table (make-char-table 'case-table)))
    (dolist (p pairs) (set-char-table-range table (car p) (cdr p)))
    table))

(defun casetab-test-map (table chars)
  "TABLE's values for CHARS, as a list."
  (mapcar (lambda (c) (aref table c)) chars))

(defun casetab-test-extras (table)
  (list (char-table-extra-slot table 0) (char-table-extra-slot table 1) (char-table-extra-slot table 2)))

(defvar casetab-test-buffers 0)

(defun casetab-test-in-buffer (thunk)
  "Call THUNK in a new buffer, then go back."
  (let ((old (current-buffer)))
    (setq casetab-test-buffers (1+ casetab-test-buffers))
    (set-buffer (get-buffer-create (concat "casetab-test-" (number-to-string casetab-test-buffers))))
    (unwind-protect (funcall thunk) (set-buffer old))))

(define-test case-table-p
  (let ((other-purpose (make-char-table 'casetab-test))
        (canon (make-char-table 'case-table))
        (foreign-canon (make-char-table 'casetab-test)))
    ;; Each row: the three extra slots and whether the table is a case table.
    (dolist (row (list (list nil nil nil t)
                       (list other-purpose nil nil t)
                       (list 5 nil nil nil)
                       (list nil canon nil t)
                       (list nil canon other-purpose t)
                       (list nil nil canon nil)
                       (list nil canon 7 nil)
                       (list nil 'x nil nil)
                       ;; Installing writes the third extra slot of the canon table.
                       (list nil foreign-canon nil nil)))
      (let ((table (make-char-table 'case-table)))
        (set-char-table-extra-slot table 0 (nth 0 row))
        (set-char-table-extra-slot table 1 (nth 1 row))
        (set-char-table-extra-slot table 2 (nth 2 row))
        (check (eq (case-table-p table) (nth 3 row))))))
  (check-not (case-table-p (make-char-table 'casetab-test)))
  (check-not (case-table-p "abc"))
  (check-not (case-table-p nil))
  ;; A table made while the purpose asked for fewer extra slots has no room
  ;; for the derived tables.
  (let ((saved (get 'case-table 'char-table-extra-slots)) short)
    (unwind-protect
        (progn (put 'case-table 'char-table-extra-slots 1)
               (setq short (make-char-table 'case-table)))
      (put 'case-table 'char-table-extra-slots saved))
    (check-not (case-table-p short))
    (check-error wrong-type-argument (set-case-table short))))

(define-test installing-derives-the-missing-tables
  ;; Each row: downcase entries, the characters to look at, and the up,
  ;; canon and eqv values derived for them.
  (dolist (row '((((?A . ?a) (?a . ?a)) (?A ?a ?B)
                  (?a ?A nil) (?a ?a nil) (?a ?A nil))
                 ;; The shuffle writes the old nil of ?a back into ?A.
                 (((?A . ?a)) (?A ?a)
                  (nil ?A) (?a nil) (nil ?A))
                 ;; Three characters with one lower case form one cycle.
                 (((?K . ?k) (?k . ?k) (8490 . ?k)) (?K ?k 8490)
                  (?k 8490 ?K) (?k ?k ?k) (?k 8490 ?K))
                 ;; A run of characters with one value is handled as a range.
                 ((((200 . 202) . 200)) (200 201 202 203)
                  (202 200 201 nil) (200 200 200 nil) (202 200 201 nil))
                 ;; Values that are not characters take no part.
                 (((?A . ?a) (?a . ?a) (?b . x) (?c . -1)) (?A ?a ?b ?c)
                  (?a ?A nil nil) (?a ?a nil nil) (?a ?A nil nil))))
    (let ((table (casetab-test-table (car row)))
          (chars (nth 1 row)))
      (casetab-test-in-buffer (lambda ()
                                (check (eq (set-case-table table) table))
                                (check (eq (current-case-table) table))))
      (let ((extras (casetab-test-extras table)))
        (check (equal (list (casetab-test-map (nth 0 extras) chars)
                            (casetab-test-map (nth 1 extras) chars)
                            (casetab-test-map (nth 2 extras) chars))
                      (nthcdr 2 row)))
        (check (eq (char-table-subtype (nth 1 extras)) 'case-table))
        (check (eq (char-table-extra-slot (nth 1 extras) 2) (nth 2 extras)))))))

(define-test installing-again-reuses-what-was-derived
  (let ((table (casetab-test-table '((?A . ?a) (?a . ?a)))))
    (casetab-test-in-buffer (lambda () (set-case-table table)))
    (let ((derived (casetab-test-extras table)))
      (casetab-test-in-buffer (lambda () (set-case-table table)))
      (check (equal (casetab-test-extras table) derived))
      (check (eq (nth 0 (casetab-test-extras table)) (nth 0 derived)))
      (check (eq (nth 1 (casetab-test-extras table)) (nth 1 derived)))
      (check (eq (nth 2 (casetab-test-extras table)) (nth 2 derived)))))
  ;; Tables given whole are kept as they are, but canon learns eqv.
  (let ((table (make-char-table 'case-table))
        (up (make-char-table 'case-table))
        (canon (make-char-table 'case-table))
        (eqv (make-char-table 'case-table)))
    (set-char-table-extra-slot table 0 up)
    (set-char-table-extra-slot table 1 canon)
    (set-char-table-extra-slot table 2 eqv)
    (casetab-test-in-buffer (lambda () (set-case-table table)))
    (check (equal (casetab-test-extras table) (list up canon eqv)))
    (check (eq (nth 0 (casetab-test-extras table)) up))
    (check (eq (char-table-extra-slot canon 2) eqv))
    (check-not (char-table-range up ?a)))
  ;; A given canon table without eqv: eqv is derived from it.
  (let ((table (casetab-test-table '((?x . ?x))))
        (canon (casetab-test-table '((?x . ?y) (?y . ?y)))))
    (set-char-table-extra-slot table 1 canon)
    (casetab-test-in-buffer (lambda () (set-case-table table)))
    (check (eq (char-table-extra-slot table 1) canon))
    (check (equal (casetab-test-map (char-table-extra-slot table 2) '(?x ?y)) '(?y ?x)))))

(define-test errors-change-nothing
  (casetab-test-in-buffer
   (lambda ()
     (let ((before (current-case-table)))
       (dolist (bad (list nil 5 (make-char-table 'casetab-test) (make-bool-vector 3 nil)))
         (check (equal (condition-case err (set-case-table bad) (error err))
                       (list 'wrong-type-argument 'case-table-p bad)))
         (check-error wrong-type-argument (set-standard-case-table bad)))
       (check (eq (current-case-table) before))
       ;; Values the derivation cannot use as characters: a fixnum beyond the
       ;; character range, and a map whose derived upcase entry is nil.
       (dolist (pairs '(((?A . 4194304))
                        ((?a . ?b) (?b . ?c))))
         (let ((table (casetab-test-table pairs)))
           (check-error wrong-type-argument (set-case-table table))
           (check (equal (casetab-test-extras table) '(nil nil nil)))
           (check (eq (current-case-table) before))))
       (check (eq (standard-case-table) before))))))

(define-test the-standard-table
  (let* ((down (standard-case-table))
         (up (char-table-extra-slot down 0))
         (canon (char-table-extra-slot down 1))
         (eqv (char-table-extra-slot down 2)))
    (check (case-table-p down))
    ;; Each row: a character and its down, up, canon and eqv values.  é has
    ;; only an upper case, the Kelvin sign only a lower one.
    (dolist (row '((?Q ?q ?Q ?q ?q) (?q ?q ?Q ?q ?Q) (?0 ?0 ?0 ?0 ?0) (0 0 0 0 0) (127 127 127 127 127)
                   (128 nil nil nil nil) (233 233 201 233 201) (201 233 nil 233 233)))
      (check (equal (list (car row) (aref down (car row)) (aref up (car row))
                          (aref canon (car row)) (aref eqv (car row)))
                    row)))
    (check (equal (list (aref down 8490) (aref up 8490) (aref canon 8490)) '(?k nil ?k)))
    ;; k, K and the Kelvin sign form one cycle of equivalents.
    (let* ((a (aref eqv ?k)) (b (aref eqv a)))
      (check (equal (list (sort (list ?k a b) #'<) (aref eqv b)) (list (list ?K ?k 8490) ?k))))
    (check (eq (char-table-extra-slot canon 2) eqv))
    (casetab-test-in-buffer (lambda () (check (eq (current-case-table) down))))))

(define-test the-standard-table-is-replaced-and-rebuilt
  (let ((saved (standard-case-table))
        (table (casetab-test-table '((?A . ?b) (?b . ?b)))))
    (unwind-protect
        (progn
          (check (eq (set-standard-case-table table) table))
          (check (eq (standard-case-table) table))
          (check (equal (casetab-test-map (char-table-extra-slot table 0) '(?A ?b)) '(?b ?A)))
          ;; The current buffer keeps its table; a new one gets the new standard.
          (check-not (eq (current-case-table) table))
          (casetab-test-in-buffer (lambda () (check (eq (current-case-table) table))))
          ;; A new buffer first rebuilds what was taken out of the standard table.
          (set-char-table-extra-slot table 0 nil)
          (set-char-table-extra-slot table 1 nil)
          (set-char-table-extra-slot table 2 nil)
          (casetab-test-in-buffer (lambda () (check (eq (current-case-table) table))))
          (check (equal (casetab-test-map (char-table-extra-slot table 0) '(?A ?b)) '(?b ?A)))
          (check (equal (casetab-test-map (char-table-extra-slot table 1) '(?A ?b)) '(?b ?b)))
          (check (eq (char-table-extra-slot (char-table-extra-slot table 1) 2) (char-table-extra-slot table 2))))
      (set-standard-case-table saved))
    (check (eq (standard-case-table) saved))))

;; The standard table against the simple case mappings of the Unicode data
;; file, on a sample: after every jump of some 1.5 KB (more under collection
;; stress, where RERID_TEST_CASETAB_STRIDE says how far), the next character
;; that has a mapping and the one on the line after it, which may have none.
;; The case primitives and case-folded search agree with the file on them.
(defun casetab-test-unicode-mappings ()
  "((CHAR UPPER LOWER) ...) from the Unicode data file, UPPER and LOWER
being CHAR when the file gives no mapping."
  (let ((buffer (get-buffer-create (generate-new-buffer-name " casetab-unicode")))
        (fields "^\\([0-9A-F]+\\)\\(?:;[^;\n]*\\)\\{11\\};")
        (stride (string-to-number (or (getenv-internal "RERID_TEST_CASETAB_STRIDE") "1500")))
        (rows nil))
    (save-current-buffer
      (set-buffer buffer)
      (insert-file-contents "/usr/share/unicode/UnicodeData.txt")
      (let ((mapped (concat fields "\\(?:[0-9A-F]+;[0-9A-F]*\\|;[0-9A-F]+\\);"))
            (any (concat fields "\\([0-9A-F]*\\);\\([0-9A-F]*\\);"))
            (row (lambda ()
                   (let* ((hex (lambda (i) (string-to-number (buffer-substring (match-beginning i) (match-end i)) 16)))
                          (c (funcall hex 1))
                          (field (lambda (i) (if (> (match-end i) (match-beginning i)) (funcall hex i) c))))
                     (list c (funcall field 2) (funcall field 3))))))
        (while (re-search-forward mapped nil t)
          (beginning-of-line)
          (looking-at any)
          (setq rows (cons (funcall row) rows))
          (forward-line 1)
          (if (looking-at any) (setq rows (cons (funcall row) rows)))
          (goto-char (min (point-max) (+ (point) stride)))))
      (kill-buffer buffer))
    rows))

(define-test the-standard-table-follows-unicode
  (let ((rows (casetab-test-unicode-mappings))
        (bad nil))
    (check (> (length rows) (if (getenv-internal "RERID_TEST_CASETAB_STRIDE") 50 200)))
    (dolist (row rows)
      (let* ((c (car row)) (upper (nth 1 row)) (lower (nth 2 row))
             (folds (lambda (pattern text)
                      (let ((case-fold-search t))
                        (eql (string-match (regexp-quote (string pattern)) (string text)) 0))))
             (got (list c (upcase c) (downcase c)
                        (funcall folds c upper) (funcall folds upper c)
                        (funcall folds c lower) (funcall folds lower c))))
        (or (equal got (list c upper lower t t t t)) (setq bad (cons got bad)))))
    (check (equal bad nil)))
  ;; Special casing stays with strings, and the final sigma with downcasing.
  (check (equal (list (upcase "\u00e9") (downcase "\u03a3\u0391\u03a3") (upcase "\u00df") (capitalize "\u00e9t\u00e9"))
                '("\u00c9" "\u03c3\u03b1\u03c2" "SS" "\u00c9t\u00e9"))))

;;; casetab_test.ol ends here
