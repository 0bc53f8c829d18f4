;;; composite_edits_test.ol --- compositions repaired after the text around them changes  -*- lexical-binding: t -*-

(load (concat harness-fixtures "composite-helpers.ol") nil t)

(define-test update-after-edits
  ;; Each row: an edit of "abcdef" composed over 2..5 (bcd), the modification
  ;; calls it makes, oldest first, and whether the composition is still valid
  ;; (its run's length matches).
  (dolist (row '(((delete-region 3 4) ((2 4)) nil)        ; inside: broken, repaired
                 ((delete-region 4 5) ((2 4)) nil)
                 ((delete-region 5 6) ((2 5)) t)          ; just after: the head check runs it
                 ((progn (goto-char 5) (insert "XY")) ((2 5)) t)
                 ((progn (goto-char 2) (insert "X")) ((3 6)) t)
                 ((progn (goto-char 3) (insert "X")) ((2 3) (4 6)) nil)
                 ((progn (goto-char 1) (insert "X")) nil t)
                 ((let ((inhibit-modification-hooks t)) (delete-region 3 4)) nil nil)))
    (composite-test--buffer "abcdef")
    (compose-region-internal 2 5 nil 'composite-test--fix)
    (setq composite-test--calls nil)
    (eval (car row) t)
    (check (equal (list (car row) (reverse composite-test--calls)) (list (car row) (nth 1 row))))
    (let ((pos (next-single-property-change (point-min) 'composition)))
      (check (equal (list (car row)
                          (and pos (get-text-property pos 'composition)
                               (= (- (next-single-property-change pos 'composition nil (point-max)) pos) 3)))
                    (list (car row) (nth 2 row)))))
    (composite-test--done))
  ;; Text inserted after a composition leaves it whole but loses the
  ;; automatic-composition marks around the insertion.
  (composite-test--buffer "abcdefgh")
  (put-text-property 1 9 'auto-composed t)
  (compose-region-internal 2 5 nil 'composite-test--fix)
  (goto-char 5)
  (insert "XY")
  (check (equal (list (get-text-property 1 'auto-composed) (get-text-property 2 'auto-composed)
                      (get-text-property 4 'auto-composed) (get-text-property 7 'auto-composed))
                '(t nil nil t)))
  (check (eq (get-text-property 2 'composition) (get-text-property 4 'composition)))
  (check-not (get-text-property 5 'composition))
  (composite-test--done)
  ;; A broken neighbour is handed to the function of the valid composition
  ;; next to the change.
  (composite-test--buffer "abcd")
  (compose-region-internal 1 3 nil 'composite-test--fix)
  (compose-region-internal 3 5 nil 'composite-test--fix)
  (setq composite-test--calls nil)
  (delete-region 2 3)
  (check (equal composite-test--calls '((1 4))))
  (composite-test--done)
  ;; A function that edits the text does not leave the clean-up out of range.
  (composite-test--buffer "abcdef")
  (fset 'composite-test--erase (lambda (_from _to) (delete-region (point-min) (point-max))))
  (compose-region-internal 2 5 nil 'composite-test--erase)
  (goto-char 5)
  (insert "XY")
  (check (equal (buffer-string) ""))
  (composite-test--done)
  ;; Only a function-bound symbol is called; another object is a type error.
  (composite-test--buffer "abcdef")
  (compose-region-internal 2 5 nil 'composite-test--unbound)
  (delete-region 3 4)
  (check (equal (buffer-string) "abdef"))
  (compose-region-internal 1 3 nil (lambda (_f _t) nil))
  (check-error wrong-type-argument (delete-region 3 4))
  (composite-test--done))

(define-test editing-primitives-check-compositions
  ;; Each row: an insertion or deletion right after "ab" composed over 1..3,
  ;; point at 3; each runs the composition's function over it.
  (dolist (form '((insert "x") (insert ?x) (insert-before-markers "x") (insert-and-inherit "x")
                  (json-insert 1) (delete-region 3 4)))
    (composite-test--buffer "abcd")
    (compose-region-internal 1 3 nil 'composite-test--fix)
    (goto-char 3)
    (setq composite-test--calls nil)
    (eval form t)
    (check (equal (list form composite-test--calls) (list form '((1 3)))))
    (check (eq (get-text-property 1 'composition) (get-text-property 2 'composition)))
    (composite-test--done)))
