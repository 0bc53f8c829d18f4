;;; composite_test.ol --- static compositions: putting them on text, registration  -*- lexical-binding: t -*-

(load (concat harness-fixtures "composite-helpers.ol") nil t)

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
