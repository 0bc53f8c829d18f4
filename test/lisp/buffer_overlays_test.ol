;;; buffer_overlays_test.ol --- overlays: placement, queries, boundaries, priorities  -*- lexical-binding: t -*-

(load (concat harness-fixtures "overlay-helpers.ol") nil t)

(define-test make-overlay-clipping
  (overlays-test-buffer "0123456789")      ; Z = 11
  (narrow-to-region 3 5)
  ;; Each row: BEG END and the span made; clipping is to the whole text.
  (dolist (row '((10 5 (5 10)) (0 100 (1 11)) (1 20 (1 11)) (4 4 (4 4)) (-5 -2 (1 1))
                 (12 12 (11 11))))
    (check (equal (list row (overlays-test-span (make-overlay (car row) (car (cdr row)))))
                  (list row (car (cdr (cdr row)))))))
  (widen)
  (check (equal (overlays-test-span (make-overlay (copy-marker 7) 2)) '(2 7)))
  (check (equal (overlays-test-span (make-overlay 3 (1+ most-positive-fixnum))) '(3 11)))
  (let ((other (current-buffer)) ov)
    (overlays-test-buffer "abc")
    (check-error error (make-overlay (overlays-test-in other (lambda () (copy-marker 2))) 3))
    (check (equal (condition-case err (make-overlay 1 (overlays-test-in other (lambda () (copy-marker 2))))
                    (error (car (cdr err))))
                  "Marker points into wrong buffer"))
    (setq ov (make-overlay 1 2 other))
    (check (eq (overlay-buffer ov) other))
    (check-error wrong-type-argument (make-overlay 'a 2))
    (check-error wrong-type-argument (make-overlay 1 2 "no such"))
    (check-error error (make-overlay 1 (make-marker)))
    (overlays-test-done)
    (let ((dead (get-buffer-create "overlays-test-dead")))
      (kill-buffer dead)
      (check (equal (condition-case err (make-overlay 1 1 dead) (error (cdr err)))
                    '("Attempt to create overlay in a dead buffer")))
      (check (equal (condition-case err (move-overlay ov 1 1 dead) (error (cdr err)))
                    '("Attempt to move overlay to a dead buffer"))))
    (set-buffer other))
  (dolist (f (list (lambda () (overlay-start 1)) (lambda () (overlay-put nil 'a 1))
                   (lambda () (delete-overlay "x")) (lambda () (move-overlay 'x 1 2))))
    (check (eq (car (condition-case err (funcall f) (wrong-type-argument err))) 'wrong-type-argument)))
  (check (equal (list (overlayp (make-overlay 1 1)) (overlayp 1) (overlayp (make-marker))) '(t nil nil)))
  (overlays-test-done))

(define-test overlays-at-and-in
  (overlays-test-buffer "0123456789")      ; Z = 11
  (overlays-test-make 'a 2 5)
  (overlays-test-make 'e 3 3)
  (overlays-test-make 'g 5 8)
  (overlays-test-make 'z 11 11)
  (overlays-test-make 'b 1 11)
  ;; Each row: the call and the names it finds.
  (dolist (row '(((overlays-at 5) (b g))      ; not a, which only ends at 5
                 ((overlays-at 3) (a b))      ; not the empty e
                 ((overlays-at 11) nil)
                 ((overlays-at 1) (b))
                 ((overlays-in 3 3) (a b e))
                 ((overlays-in 5 5) (b))      ; g starts at the range end
                 ((overlays-in 11 11) (z))    ; empty at ZV, at the range's end
                 ((overlays-in 1 11) (a b e g z))
                 ((overlays-in 8 10) (b))
                 ((overlays-in 4 3) (a b))))  ; not reordered: what starts before 3 and ends after 4
    (check (equal (list (car row) (overlays-test-sorted-names (eval (car row) t)))
                  (list (car row) (car (cdr row))))))
  ;; In a narrowed buffer ZV is the end: the empty overlay at 11 is outside.
  (narrow-to-region 1 8)
  (check (equal (overlays-test-sorted-names (overlays-in 8 8)) '(b)))
  (overlays-test-make 'y 8 8)
  (check (equal (overlays-test-sorted-names (overlays-in 1 8)) '(a b e g y)))
  (widen)
  (overlays-test-done)
  (overlays-test-buffer "abc")
  (check-not (overlays-at 1))
  (check-not (overlays-in 1 4))
  (overlays-test-done))

(define-test overlay-boundaries
  (overlays-test-buffer "0123456789012345678")   ; Z = 20
  (make-overlay 3 6)
  (make-overlay 5 12)
  (make-overlay 9 9)
  (dolist (row '((1 3 1) (3 5 1) (5 6 3) (6 9 5) (9 12 6) (12 20 9) (15 20 12) (20 20 12)))
    (check (equal (list row (next-overlay-change (car row)) (previous-overlay-change (car row)))
                  (list row (car (cdr row)) (car (cdr (cdr row)))))))
  (check (equal (list (next-char-property-change 1) (previous-char-property-change 20)) '(3 12)))
  (narrow-to-region 7 10)
  (check (equal (list (next-overlay-change 7) (previous-overlay-change 10)) '(9 9)))
  (widen)
  (overlays-test-done)
  (overlays-test-buffer "abc")
  (check (equal (list (next-overlay-change 1) (previous-overlay-change 3)) '(4 1)))
  (overlays-test-done))

(define-test priorities-and-precedence
  (overlays-test-buffer "0123456789")
  ;; Each row: overlays (NAME BEG END PRIORITY), highest precedence first at 5.
  (dolist (row '((((low 1 10 1) (high 1 10 5)) (high low))
                 (((outer 1 10 nil) (inner 4 6 nil)) (inner outer))
                 (((outer 4 10 nil) (inner 4 6 nil)) (inner outer))      ; same start: the shorter wins
                 (((big 1 10 (2 . 7)) (small 4 6 (2 . 0))) (small big))  ; nesting beats secondary priority
                 (((early 1 6 (2 . 7)) (late 4 10 (2 . 0))) (early late)) ; crossing: secondary priority
                 (((early 1 6 (2 . 0)) (late 4 10 (2 . 7))) (late early))
                 (((a 1 10 (1 . 3)) (b 1 10 1)) (a b))
                 (((odd 1 10 foo) (plain 2 10 nil)) (plain odd))         ; junk counts as 0
                 (((neg 4 6 -1) (zero 1 10 0)) (zero neg))))
    (dolist (spec (car row))
      (overlays-test-make (nth 0 spec) (nth 1 spec) (nth 2 spec) 'priority (nth 3 spec)))
    (check (equal (list row (overlays-test-names (overlays-at 5 t))) (list row (car (cdr row)))))
    (delete-all-overlays))
  ;; Two overlays alike in everything still have a fixed order.
  (let ((x (overlays-test-make 'x 2 4)) (y (overlays-test-make 'y 2 4)))
    (check (equal (overlays-at 3 t) (overlays-at 3 t)))
    (check (= (length (overlays-at 3 t)) 2))
    (check (memq x (overlays-at 3 t)))
    (check (memq y (overlays-at 3 t))))
  (overlays-test-done))

(define-test character-properties-see-overlays
  (overlays-test-buffer "0123456789")
  (put-text-property 1 11 'face 'text)
  (let ((low (overlays-test-make 'low 3 8 'face 'low 'priority 1))
        (high (overlays-test-make 'high 5 6 'face 'high 'priority 2)))
    (overlays-test-make 'empty 2 2 'face 'empty)
    ;; Each row: position, get-char-property and the overlay it came from.
    (dolist (row (list (list 1 'text nil) (list 2 'text nil) (list 3 'low low) (list 5 'high high)
                       (list 6 'low low) (list 8 'text nil)))
      (check (equal (list (car row) (get-char-property-and-overlay (car row) 'face))
                    (list (car row) (cons (nth 1 row) (nth 2 row))))))
    (check (eq (get-char-property 5 'name) 'high))
    (check (eq (next-single-char-property-change 1 'face) 3))
    (check (eq (previous-single-char-property-change 8 'face) 6))
    (check-error args-out-of-range (get-char-property 20 'face))
    ;; overlay-get falls back to the category symbol.
    (put 'overlays-test-cat 'colour 'blue)
    (overlay-put low 'category 'overlays-test-cat)
    (check (eq (overlay-get low 'colour) 'blue))
    (check (eq (get-char-property 4 'colour) 'blue)))
  (overlays-test-done))
