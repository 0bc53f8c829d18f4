;;; composite_auto_motion_test.ol --- automatic compositions in columns and under point motion  -*- lexical-binding: t -*-

(load (concat harness-fixtures "composite-auto-helpers.ol") nil t)

(define-test columns-over-a-composition
  (cat--with-rules cat--acute
    (cat--shown-buffer "xa\u0301y")
    ;; The cluster is one unit: no column lands inside it.
    (dolist (row '((0 1 0) (1 2 1) (2 4 2) (3 5 3)))
      (check (equal (list row (move-to-column (car row)) (point)) (list row (nth 2 row) (nth 1 row)))))
    (goto-char 4)
    (check (= (current-column) 2))
    ;; From inside the cluster the cluster counts nothing: it ends after point.
    (goto-char 3)
    (check (= (current-column) 1))
    (let ((auto-composition-mode nil))
      (goto-char 1)
      (current-column)                  ; the column cache keeps one position
      (goto-char 3)
      (check (= (current-column) 2))
      (check (= (move-to-column 2) 2))
      (check (= (point) 3)))
    ;; The motion estimate takes it whole too.
    (check (= (car (compute-motion 1 '(0 . 0) (point-max) '(2 . 0) 40 nil (selected-window))) 4))
    (composite-test--done)))

(define-test point-leaves-clusters-after-commands
  (load (concat harness-fixtures "loop-helpers.ol") nil t)
  (cat--with-rules (list (cons #x301 (list (vector "[a-z]\u0301\u0301?" 1 'cat--one-cluster))))
    (cat--shown-buffer "xa\u0301\u0301y")
    ;; The cluster is 2..5.  Each row: point before, the keys, point after.
    (define-key kl-map [f10] (lambda () (interactive) (goto-char 3)))
    (define-key kl-map [f11] (lambda () (interactive) (goto-char 4)))
    (dolist (row '((1 (f8 f8) 5)      ; forward into it: past its end
                   (6 (f9 f9) 2)      ; backward into it: to its start
                   (1 (f10) 5) (6 (f11) 2)
                   (1 (f8) 2)         ; at its start point stays
                   (5 (f8) 6)))
      (goto-char (car row))
      (kl-loop (nth 1 row))
      (check (equal (list row (point)) (list row (nth 2 row)))))
    (composite-test--done))
  ;; A static composition likewise.
  (composite-test--buffer "xabcy")
  (set-window-buffer (selected-window) (current-buffer))
  (compose-region-internal 2 5 nil)
  (define-key kl-map [f10] (lambda () (interactive) (goto-char 3)))
  (define-key kl-map [f11] (lambda () (interactive) (goto-char 4)))
  (dolist (row '((1 (f10) 5) (6 (f11) 2) (1 (f8) 2)))
    (goto-char (car row))
    (kl-loop (nth 1 row))
    (check (equal (list row (point)) (list row (nth 2 row)))))
  (composite-test--done))

;;; composite_auto_motion_test.ol ends here
