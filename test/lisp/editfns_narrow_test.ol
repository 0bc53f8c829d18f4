;;; editfns_narrow_test.ol --- narrowing and labeled restrictions  -*- lexical-binding: t -*-

(defun narrow-test-buffer ()
  (set-buffer (get-buffer-create "narrow-test"))
  (widen)
  (erase-buffer)
  (dotimes (i 40) (insert "0123456789"))
  (goto-char 5))

(defun narrow-test-bounds () (list (point-min) (point-max)))

(define-test narrow-to-region
  (narrow-test-buffer)
  ;; Each row: the arguments, the bounds after, and point after (from 5).
  (dolist (row '(((20 10) (10 20) 10)
                 ((1 3) (1 3) 3)
                 ((3 3) (3 3) 3)
                 ((2 401) (2 401) 5)))
    (widen)
    (goto-char 5)
    (apply #'narrow-to-region (car row))
    (check (equal (list row (narrow-test-bounds) (point)) (list row (nth 1 row) (nth 2 row)))))
  (widen)
  (narrow-to-region 10 20)
  (check (equal (condition-case e (narrow-to-region 0 5) (args-out-of-range e)) '(args-out-of-range 0 5)))
  (check (equal (condition-case e (narrow-to-region 402 5) (args-out-of-range e)) '(args-out-of-range 402 5)))
  (check-error wrong-type-argument (narrow-to-region 'a 5))
  ;; Nothing changed on error.
  (check (equal (narrow-test-bounds) '(10 20)))
  (widen)
  (check (equal (narrow-test-bounds) '(1 401))))

(define-test labeled-restrictions
  (narrow-test-buffer)
  (narrow-to-region 50 350)                ; the user's own narrowing
  (internal--labeled-narrow-to-region 100 200 'l)
  (check (equal (narrow-test-bounds) '(100 200)))
  (widen)
  (check (equal (narrow-test-bounds) '(100 200)))
  ;; Clamped into the label's bounds, each end separately.
  (dolist (row '(((50 300) (100 200)) ((120 300) (120 200)) ((10 20) (100 100)) ((150 160) (150 160))))
    (apply #'narrow-to-region (car row))
    (check (equal (list row (narrow-test-bounds)) (list row (nth 1 row)))))
  ;; Another label does not lift this one.
  (internal--labeled-widen 'other)
  (check (equal (narrow-test-bounds) '(100 200)))
  (internal--labeled-widen 'l)
  (check (equal (narrow-test-bounds) '(50 350)))
  ;; The labels are gone with the outermost record: widen is plain again.
  (widen)
  (check (equal (narrow-test-bounds) '(1 401))))

(define-test nested-labels
  (narrow-test-buffer)
  (internal--labeled-narrow-to-region 100 300 'l1)
  (internal--labeled-narrow-to-region 150 200 'l2)
  (narrow-to-region 160 170)
  ;; L1 is not innermost: nothing popped, widen goes to L2's bounds.
  (internal--labeled-widen 'l1)
  (check (equal (narrow-test-bounds) '(150 200)))
  (internal--labeled-widen 'l2)
  (check (equal (narrow-test-bounds) '(100 300)))
  (narrow-to-region 1 400)
  (check (equal (narrow-test-bounds) '(100 300)))
  (internal--labeled-widen 'l1)
  (check (equal (narrow-test-bounds) '(1 401)))
  (narrow-to-region 2 3)
  (widen)
  (check (equal (narrow-test-bounds) '(1 401))))
