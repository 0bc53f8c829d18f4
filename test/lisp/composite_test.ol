;;; composite_test.ol --- static compositions: putting them on text, registration, widths, copies  -*- lexical-binding: t -*-

(defvar composite-test--serial 0)
(defvar composite-test--calls nil "The (FROM TO) of each modification-function call, newest first.")
(defun composite-test--fix (from to)
  (setq composite-test--calls (cons (list from to) composite-test--calls)))

(defun composite-test--buffer (text)
  "A fresh current buffer holding TEXT."
  (setq composite-test--serial (1+ composite-test--serial))
  (set-buffer (get-buffer-create (concat " composite-test-" (number-to-string composite-test--serial))))
  (insert text)
  (setq composite-test--calls nil))

(defun composite-test--done ()
  (kill-buffer (current-buffer))
  (set-buffer "*scratch*"))

(define-test compose-primitives
  (composite-test--buffer "abcdef")
  (check (null (compose-region-internal 2 5 nil 'composite-test--fix)))
  (check (equal (get-text-property 2 'composition) '((3) . composite-test--fix)))
  (check (eq (get-text-property 2 'composition) (get-text-property 4 'composition)))
  (check-not (get-text-property 5 'composition))
  ;; START and END may come in either order.
  (compose-region-internal 6 5 ?x)
  (check (equal (get-text-property 5 'composition) '((1 . ?x))))
  (check-error args-out-of-range (compose-region-internal 0 3))
  (check-error args-out-of-range (compose-region-internal 1 99))
  (check-error wrong-type-argument (compose-region-internal 1 2 1.5))
  (check-error wrong-type-argument (compose-region-internal 1 2 'sym))
  (check-error wrong-type-argument (compose-region-internal 1 2 (make-char-table nil)))
  (composite-test--done)
  (let ((s (copy-sequence "abcd")))
    (check (eq (compose-string-internal s -2 nil "XY") s))
    (check (equal (get-text-property 2 'composition s) '((2 . "XY"))))
    (check-not (get-text-property 1 'composition s))
    (compose-string-internal s nil 1 [?a 24 ?b])
    (check (equal (get-text-property 0 'composition s) '((1 . [?a 24 ?b])))))
  (check-error wrong-type-argument (compose-string-internal 'abc 0 1))
  (check-error args-out-of-range (compose-string-internal (copy-sequence "ab") 0 3))
  (check-error wrong-type-argument (compose-string-internal (copy-sequence "ab") 0 1 2.0))
  ;; Compositions do not stick to text inserted after them.
  (check (eq (cdr (assq 'composition text-property-default-nonsticky)) t)))

(define-test registration-rewrites-the-property
  (let* ((s1 (compose-string-internal (copy-sequence "ab") 0 2 '(?x 24 ?y) 'composite-test--fix))
         (s2 (compose-string-internal (copy-sequence "cd") 0 2 (list ?x 24 ?y)))
         (p1 (get-text-property 0 'composition s1))
         (p2 (get-text-property 0 'composition s2)))
    (string-width s1)
    (string-width s2)
    ;; Registered form: (ID LENGTH KEY . MODIFICATION-FUNC), in the same cons.
    (check (eq p1 (get-text-property 0 'composition s1)))
    (check (integerp (car p1)))
    (check (equal (cdr p1) '(2 [?x 24 ?y] . composite-test--fix)))
    ;; Equal components share the id and the very key stored first.
    (check (eq (car p1) (car p2)))
    (check (eq (nth 2 p1) (nth 2 p2)))
    (check (null (nthcdr 3 p2))))
  ;; Bad components are never registered: the property keeps its form.
  (dolist (components (list '(?a 24) '(?a foo ?b) '(?a . ?b) [?a 24] [?a 1.5 ?b]))
    (let ((s (compose-string-internal (copy-sequence "abc") 0 3 components)))
      (check (equal (list components (string-width s)) (list components 3)))
      (check (equal (get-text-property 0 'composition s) (list (cons 3 components))))))
  ;; A registered-looking value whose id is outside the table is plain text.
  (let ((s (copy-sequence "abc")))
    (put-text-property 0 3 'composition (list 1000000 3 [?a]) s)
    (check (= (string-width s) 3))
    (put-text-property 0 3 'composition (list -1 3 [?a]) s)
    (check (= (string-width s) 3))))

(define-test composition-column-widths
  ;; Each row: the text composed whole, COMPONENTS, and its string-width.
  (dolist (row (list (list "abc" nil 1)
                     (list (string ?a #x4e00 ?b) nil 2)
                     (list "a" "ab" 1)
                     (list "a" (string #x4e00) 2)
                     (list "ab" ?x 1)
                     (list "a\tb" nil 1)     ; a tab counts one column here
                     (list "\n" nil 0)
                     ;; Side by side: right edge of the glyphs so far to the
                     ;; new glyph's left edge adds the widths.
                     (list "ab" (list ?x 24 ?y) 2)
                     (list "ab" (list #x4e00 24 ?y) 3)
                     (list "ab" (list #x4e00 24 #x4e00 24 ?z) 5)
                     ;; Both references centred: the larger width.
                     (list "ab" (list #x4e00 13 ?y) 2)
                     (list "ab" (vector ?y 13 #x4e00) 2)
                     ;; Left edges together.
                     (list "ab" (list #x4e00 0 ?y) 2)
                     ;; Low 8 bits at 156 or more put the global point at 11 (right).
                     (list "ab" (list ?x 156 ?y) 2)))
    (let ((s (compose-string-internal (copy-sequence (car row)) 0 (length (car row)) (nth 1 row))))
      (check (equal (list row (string-width s)) (list row (nth 2 row))))))
  ;; Only the composed stretch is one unit; a FROM inside it counts the
  ;; unit whole, whether or not it was registered before.
  (let ((s (compose-string-internal (copy-sequence "xabcx") 1 4 nil)))
    (check (= (string-width s 2) 2))
    (check (= (string-width s) 3))
    (check (= (string-width s 0 1) 1))
    (check (= (string-width s 2) 2))))

(define-test concat-keeps-meeting-compositions-apart
  (let* ((s1 (compose-string-internal (copy-sequence "ab") 0 2 nil))
         (s2 (copy-sequence s1))
         (r (concat s1 s2)))
    ;; The copy shares the value, so only a fresh cons keeps two units.
    (check (eq (get-text-property 0 'composition s1) (get-text-property 0 'composition s2)))
    (check-not (eq (get-text-property 0 'composition r) (get-text-property 2 'composition r)))
    (check (equal (get-text-property 0 'composition r) (get-text-property 2 'composition r)))
    (check (= (string-width r) 2))
    ;; Apart by other text, they stay as they are.
    (let ((r2 (concat s1 "-" s2)))
      (check (eq (get-text-property 0 'composition r2) (get-text-property 3 'composition r2))))))
