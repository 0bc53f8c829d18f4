;;; window_delete_test.ol --- deleting windows, alone and all but one  -*- lexical-binding: t -*-

(load (concat harness-fixtures "window-helpers.ol") nil t)
;; The messages as they stand, with straight quotes.
(setq text-quoting-style 'grave)

(define-test deleting-windows
  (let* ((a (window-test-reset)) (b (window-test-split a 10 'below)) (p (frame-root-window)))
    ;; Each row: a window and the error deleting it gets.
    (dolist (row (list (list (minibuffer-window) "Attempt to delete minibuffer or sole ordinary window")
                       (list p "Attempt to delete minibuffer or sole ordinary window")))
      (check (equal (window-test-error-message (lambda () (delete-window-internal (car row)))) (nth 1 row))))
    ;; A proposal that leaves the root out of shape: WINDOW is linked back where it was.
    (window-test-propose-current p nil)
    (check (equal (window-test-error-message (lambda () (delete-window-internal b))) "Deletion failed"))
    (check (equal (window--children p) (list a b)))
    (check (eq (window-prev-sibling b) a))
    (check (equal (window-test-error-message (lambda () (delete-window-internal a))) "Deletion failed"))
    (check (eq (window-top-child p) a))
    (check (eq (window-prev-sibling b) a))
    ;; The selected window goes: the sibling takes the space and the parent's
    ;; place, and the frame's first window is selected without recording.
    (select-window b)
    (let ((time (window-use-time a)))
      (check-not (window-test-delete b))
      (check (eq (selected-window) a))
      (check (= (window-use-time a) time)))
    (check (eq (frame-root-window) a))
    (check-not (window-parent a))
    (check-not (window-valid-p b))
    (check-not (window-valid-p p))
    (check (equal (window-normal-size a) 1.0))
    (check (equal (window-test-geometry a) '(0 1 80 23 0 1 80 23)))
    ;; A deleted window: nothing to do.
    (check-not (delete-window-internal b))
    (window-test-reset)))

(define-test a-lone-child-merges-into-its-grandparent
  (let* ((l (window-test-reset)) (r (window-test-split l 40 'right)) (p1 (frame-root-window))
         (l2 (window-test-split l 10 'below)) (p2 (window-parent l))
         (l3 (window-test-split l2 20 'right)) (p3 (window-parent l2)))
    (check (eq (window-parent p2) p1))
    (check (eq (window-parent p3) p2))
    ;; L goes: P3 is alone in P2, takes its place and, combining side by side
    ;; as P1 does, gives its children to P1.
    (window-test-delete l)
    (check (equal (window--children p1) (list l2 l3 r)))
    (check (eq (window-parent l3) p1))
    (check-not (window-valid-p p2))
    (check-not (window-valid-p p3))
    (check (equal (mapcar #'window-pixel-width (list l2 l3 r)) '(20 20 40)))
    (check (equal (mapcar (lambda (w) (window-normal-size w t)) (list l2 l3 r)) '(0.25 0.25 0.5)))
    (check (equal (window-test-geometry l2) '(0 1 20 23 0 1 20 23)))
    (window-test-reset)))

(define-test delete-other-windows
  (let* ((a (window-test-reset)) (b (window-test-split a 10 'below)) (c (window-test-split b 30 'right))
         (p1 (frame-root-window)) (p2 (window-parent b)))
    ;; Each row: WINDOW, ROOT and the error.
    (dolist (row (list (list a p2 "Specified root is not an ancestor of specified window")
                       (list (minibuffer-window) nil "Can't expand minibuffer to full frame")))
      (check (equal (window-test-error-message (lambda () (delete-other-windows-internal (car row) (nth 1 row))))
                    (nth 2 row))))
    (check-not (delete-other-windows-internal p1))
    (check (equal (window--children p1) (list a p2)))
    ;; Within ROOT: B takes P2's place and geometry, A stays.
    (check-not (delete-other-windows-internal b p2))
    (check (equal (window--children p1) (list a b)))
    (check-not (window-valid-p c))
    (check (equal (window-test-geometry b) '(0 14 80 10 0 14 80 10)))
    (check (eq (selected-window) b))
    (window-test-reset)
    ;; An internal window fills the frame; the selection moves inside it.
    (let* ((a (selected-window)) (b (window-test-split a 10 'below)) (c (window-test-split b 30 'right))
           (p2 (window-parent b)))
      (check-not (delete-other-windows-internal p2))
      (check (eq (frame-root-window) p2))
      (check (memq (selected-window) (list b c)))
      (check (equal (window-test-geometry p2) '(0 1 80 23 0 1 80 23)))
      (check (equal (mapcar #'window-pixel-height (list b c)) '(23 23)))
      (check (= (+ (window-pixel-width b) (window-pixel-width c)) 80))
      (check (equal (window-test-geometry c) (list (window-pixel-width b) 1 (window-pixel-width c) 23
                                                   (window-pixel-width b) 1 (window-pixel-width c) 23))))
    (window-test-reset)
    ;; A live window lower down moves up to the top; its start may only move
    ;; back, so that the text it showed stays where it was on the frame.
    (let* ((a (selected-window)) (b (window-test-split a 10 'below)) (buf (get-buffer-create "dow-text")))
      (set-buffer buf)
      (let ((i 0)) (while (< i 40) (insert "line " (number-to-string i) "\n") (setq i (1+ i))))
      (set-buffer "*scratch*")
      (set-window-buffer b buf)
      (set-window-start b 15)
      (delete-other-windows-internal b)
      (check (eq (frame-root-window) b))
      (check (eq (selected-window) b))
      (check (<= 1 (window-start b) 15))
      (check (equal (window-test-geometry b) '(0 1 80 23 0 1 80 23))))
    (window-test-reset)))
