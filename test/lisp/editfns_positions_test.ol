;;; editfns_positions_test.ol --- the mark, the region and line positions  -*- lexical-binding: t -*-

(defvar mark-even-if-inactive)

(defun editfns-test-lines (text)
  (set-buffer (get-buffer-create "editfns-lines"))
  (widen)
  (delete-region (point-min) (point-max))
  (insert text))

(define-test mark-and-region
  (editfns-test-lines (make-string 99 ?x))
  (check (eq (mark-marker) (mark-marker)))
  (set-marker (mark-marker) nil)
  (check (equal (condition-case e (region-beginning) (error e))
                '(error "The mark is not set now, so there is no region")))
  (check (equal (condition-case e (region-end) (error e))
                '(error "The mark is not set now, so there is no region")))
  ;; Each row: the narrowing, point, the mark, and region-beginning and -end.
  (dolist (row '(((1 100) 10 50 10 50)
                 ((1 100) 50 10 10 50)
                 ((1 30) 10 50 10 30)
                 ((10 30) 20 5 10 20)
                 ((10 30) 20 20 20 20)))
    (widen)
    (set-marker (mark-marker) (nth 2 row))
    (narrow-to-region (car (car row)) (nth 1 (car row)))
    (goto-char (nth 1 row))
    (check (equal (list row (region-beginning) (region-end)) (list row (nth 3 row) (nth 4 row)))))
  (widen)
  ;; Moving the marker moves the mark.
  (set-marker (mark-marker) 7)
  (goto-char 3)
  (check (= (region-end) 7))
  ;; An inactive mark under transient-mark-mode has no region, unless
  ;; `mark-even-if-inactive' (t by default) says otherwise.
  (let ((transient-mark-mode t))
    (setq mark-active nil)
    (let ((mark-even-if-inactive nil))
      (check-error mark-inactive (region-beginning)))
    (check (equal (get 'mark-inactive 'error-conditions) '(mark-inactive error)))
    (let ((mark-even-if-inactive t))
      (check (= (region-beginning) 3)))
    (let ((mark-even-if-inactive nil))
      (check-error mark-inactive (region-end)))
    (setq mark-active t)
    (check (= (region-end) 7)))
  (setq mark-active nil)
  (check (= (region-beginning) 3)))

(define-test line-positions
  ;; Lines start at 1, 5 and 9; point at 6, inside the second.
  (editfns-test-lines "aaa\nbbb\nccc")
  ;; Each row: N, then pos-bol and pos-eol from point 6.
  (dolist (row (list '(nil 5 8) '(1 5 8) '(2 9 12) '(3 12 12) '(0 1 4) '(-1 1 1) '(-5 1 1)
                     (list most-positive-fixnum 12 12) (list most-negative-fixnum 1 1)
                     (list (* 4 most-positive-fixnum) 12 12) (list (* 4 most-negative-fixnum) 1 1)))
    (goto-char 6)
    (check (equal (list row (pos-bol (car row)) (pos-eol (car row)) (point)) (list row (nth 1 row) (nth 2 row) 6))))
  ;; The accessible portion bounds the scans.
  (narrow-to-region 6 11)
  (goto-char 7)
  (check (equal (list (pos-bol) (pos-eol) (pos-bol 2) (pos-eol 2) (pos-bol 0) (pos-eol 0)) '(6 8 9 11 6 6)))
  (widen)
  ;; Empty lines and the ends of the text.
  (editfns-test-lines "\n\nx\n")
  (goto-char 2)
  (check (equal (list (pos-bol) (pos-eol) (pos-bol 2) (pos-eol 2) (pos-bol 3) (pos-bol 0)) '(2 2 3 4 5 1)))
  (goto-char (point-max))
  (check (equal (list (pos-bol) (pos-eol) (pos-bol 0) (pos-eol 0)) '(5 5 3 4)))
  ;; Without fields the field-bound forms agree.
  (goto-char 3)
  (check (equal (list (line-beginning-position) (line-end-position) (line-beginning-position 2)) '(3 4 5)))
  (check-error wrong-type-argument (pos-bol 'x))
  (check-error wrong-type-argument (pos-eol 1.5))
  (check (equal (condition-case e (line-beginning-position "2") (error e)) '(wrong-type-argument integerp "2")))
  (kill-buffer "editfns-lines"))
