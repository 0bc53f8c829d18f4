;;; window_resize_test.ol --- proposed sizes, their check and application, the mini-window  -*- lexical-binding: t -*-

(load (concat harness-fixtures "window-helpers.ol") nil t)

(define-test proposal-ranges
  (let ((w (selected-window)))
    ;; Each row: the setter, SIZE, ADD, the value before, and the value after (or the error).
    (dolist (row '((set-window-new-pixel 0 nil 7 0) (set-window-new-pixel 2147483647 nil 7 2147483647)
                   (set-window-new-pixel -1 nil 7 args-out-of-range)
                   (set-window-new-pixel 2147483648 nil 7 args-out-of-range)
                   (set-window-new-pixel -7 t 7 0) (set-window-new-pixel -8 t 7 args-out-of-range)
                   (set-window-new-pixel 2147483640 t 7 2147483647)
                   (set-window-new-pixel 2147483641 t 7 args-out-of-range)
                   (set-window-new-pixel a nil 7 wrong-type-argument)
                   (set-window-new-total 24 nil 7 24) (set-window-new-total -1 nil 7 args-out-of-range)
                   (set-window-new-total 2147483648 nil 7 args-out-of-range)
                   (set-window-new-total 3 t 7 10) (set-window-new-total -8 t 7 args-out-of-range)
                   (set-window-new-total 1.0 nil 7 wrong-type-argument)))
      (funcall (car row) w 7)
      (let ((got (condition-case err (funcall (car row) w (nth 1 row) (nth 2 row)) (error (car err))))
            (slot (if (eq (car row) 'set-window-new-pixel) #'window-new-pixel #'window-new-total)))
        (check (equal (list row got) (list row (nth 4 row))))
        ;; A refused value leaves the slot alone.
        (when (symbolp (nth 4 row)) (check (equal (list row (funcall slot w)) (list row 7))))))
    (check-error wrong-type-argument (set-window-new-pixel 'a 1))))

(define-test consistency-check-and-refusal
  (let* ((a (window-test-reset)) (b (window-test-split a 10 'below)) (root (frame-root-window)))
    (check (equal (window-test-geometry a) '(0 1 80 13 0 1 80 13)))
    (check (equal (window-test-geometry b) '(0 14 80 10 0 14 80 10)))
    ;; Each row: heights proposed for the root, A and B, and whether they are applied.
    (dolist (row '((23 14 10 nil) (23 12 10 nil) (23 13 10 t) (23 22 1 t) (23 23 0 nil) (24 14 10 nil)
                   (22 12 10 nil)))
      (set-window-new-pixel root (nth 0 row))
      (set-window-new-pixel a (nth 1 row))
      (set-window-new-pixel b (nth 2 row))
      (check (equal (list row (window-resize-apply nil nil)) (list row (nth 3 row))))
      (let ((want (if (nth 3 row) (list (nth 1 row) (nth 2 row)) (list (window-pixel-height a) (window-pixel-height b)))))
        (check (equal (list row (window-pixel-height a) (window-pixel-height b)) (cons row want)))))
    ;; The last accepted row left A 22 lines high and B one line below it.
    (check (equal (window-test-geometry b) '(0 23 80 1 0 23 80 1)))
    ;; Across the combination each child must be as wide as the root.
    (window-test-propose-current root t)
    (set-window-new-pixel b 79)
    (check-not (window-resize-apply nil t))
    (check (= (window-pixel-width b) 80))
    (window-test-reset)
    ;; Side by side, a window needs two columns.
    (let* ((l (selected-window)) (r (window-test-split l 40 'right)) (root (frame-root-window)))
      (dolist (row '((78 2 t) (79 1 nil) (80 0 nil)))
        (window-test-propose-current root t)
        (set-window-new-pixel l (nth 0 row))
        (set-window-new-pixel r (nth 1 row))
        (check (equal (list row (window-resize-apply nil t)) (list row (nth 2 row)))))
      (check (equal (window-test-geometry r) '(78 1 2 23 78 1 2 23))))
    (window-test-reset)))

(define-test totals-after-the-top-window-went
  (let* ((a (window-test-reset)) (b (window-test-split a 10 'below)) (root (frame-root-window))
         (mini (minibuffer-window)))
    ;; The line counts alone follow the proposal; the root starts below the
    ;; menu bar line however it was placed.
    (set-window-new-total root 20)
    (set-window-new-total a 12)
    (set-window-new-total b 8)
    (set-window-new-total mini 3)
    (check (eq (window-resize-apply-total nil nil) t))
    (check (equal (mapcar #'window-top-line (list root a b mini)) '(1 1 13 21)))
    (check (equal (mapcar #'window-total-height (list root a b mini)) '(20 12 8 3)))
    ;; Pixel sizes are left as they were.
    (check (equal (mapcar #'window-pixel-height (list a b)) '(13 10)))
    ;; The counts come back from the pixel edges.
    (window--pixel-to-total nil nil)
    (check (equal (mapcar #'window-total-height (list root a b mini)) '(23 13 10 1)))
    (window-test-reset)))

(define-test minibuffer-window-resizing
  (let* ((root (window-test-reset)) (mini (minibuffer-window)))
    (check-error wrong-type-argument (resize-mini-window-internal 'a))
    (check (equal (window-test-error-message (lambda () (resize-mini-window-internal root)))
                  "Not a valid minibuffer window"))
    ;; Each row: proposed root and mini-window heights, and whether they fit.
    (dolist (row '((21 3 t) (20 2 nil) (24 0 nil) (23 1 t)))
      (window--resize-subtree root (nth 0 row) nil nil)
      (set-window-new-pixel mini (nth 1 row))
      (let ((got (condition-case err (resize-mini-window-internal mini) (error (car (cdr err))))))
        (check (equal (list row got) (list row (if (nth 2 row) t "Cannot resize mini window")))))
      (when (nth 2 row)
        (check (equal (list row (window-pixel-height root) (window-pixel-height mini) (window-pixel-top mini))
                      (list row (nth 0 row) (nth 1 row) (1+ (nth 0 row)))))))
    (check (equal (window-test-geometry mini) '(0 24 80 1 0 24 80 1)))))
