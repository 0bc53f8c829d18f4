;;; intervals_test.ol --- point motion: intangible runs, invisible edges, motion hooks  -*- lexical-binding: t -*-

(defvar motion-test-serial 0)
(defvar motion-test-calls nil "The hook calls seen, most recent first.")

(defun motion-test-buffer ()
  "Make a fresh buffer current holding 25 digits (Z = 26), point at 1."
  (setq motion-test-serial (1+ motion-test-serial))
  (set-buffer (get-buffer-create (concat "motion-test-" (number-to-string motion-test-serial))))
  (insert "0123456789012345678901234")
  (goto-char 1)
  (setq motion-test-calls nil)
  (current-buffer))

(defun motion-test-done ()
  (kill-buffer (current-buffer))
  (set-buffer "*scratch*"))

(defun motion-test-move (from to)
  "Point after moving from FROM to TO with the motion hooks on."
  (let ((inhibit-point-motion-hooks t)) (goto-char from))
  (let ((inhibit-point-motion-hooks nil)) (goto-char to))
  (point))

(dolist (name '(lx ly ex ey f g))
  (fset name (let ((n name)) (lambda (old new) (setq motion-test-calls (cons (list n old new) motion-test-calls))))))

(define-test intangible-runs
  ;; Each row: the intangible span, FROM, TO and where point ends up.
  (dolist (row '(((5 15) 1 10 15)      ; forward into the middle: the run's end
                 ((5 15) 20 10 5)      ; backward: its start
                 ((5 15) 1 5 5)        ; onto its start from before: nothing hidden is passed
                 ((5 15) 1 15 15)
                 ((5 15) 20 15 15)
                 ((5 15) 10 12 12)     ; within one stretch of text: a plain store
                 ((1 6) 10 3 1)        ; the run starts at BEGV
                 ((1 6) 10 1 1)        ; BEGV itself is never adjusted
                 ((20 26) 1 23 26)
                 ((20 26) 1 26 26)))   ; nor ZV
    (motion-test-buffer)
    (put-text-property (car (car row)) (car (cdr (car row))) 'intangible t)
    (check (equal (list row (motion-test-move (nth 1 row) (nth 2 row))) (list row (nth 3 row))))
    (motion-test-done))
  ;; Two adjacent runs with different values are two runs.
  (motion-test-buffer)
  (put-text-property 5 10 'intangible 'a)
  (put-text-property 10 15 'intangible 'b)
  (check (= (motion-test-move 1 7) 10))
  (check (= (motion-test-move 20 12) 10))
  (motion-test-done)
  ;; An intangible overlay counts as well.
  (motion-test-buffer)
  (overlay-put (make-overlay 5 15) 'intangible t)
  (check (equal (list (motion-test-move 1 9) (motion-test-move 20 9)) '(15 5)))
  (motion-test-done)
  ;; With the default, point simply moves.
  (motion-test-buffer)
  (put-text-property 5 15 'intangible t)
  (goto-char 10)
  (check (= (point) 10))
  (motion-test-done))

(define-test invisible-edges
  ;; Each row: how the run 5..10 is made, FROM, TO and the resulting point.
  ;; A run whose invisibility sticks toward point is stepped over.
  (dolist (row '((text 1 5 11)      ; front-sticky, and rear-sticky by default: past its end
                 (text 20 10 4)     ; backward: before the character before it
                 (text-front 1 5 10) ; skipped to 10, then rear-nonsticky: stays there
                 (plain 1 5 5)      ; not front-sticky: point may stop before it
                 (overlay 1 5 10)   ; neither advance flag: front-sticky only
                 (overlay-rear 1 5 11)
                 (overlay-front 1 5 5)
                 (overlay-rear 20 10 4)
                 (overlay 20 10 10))) ; not rear-advance: point may stop after it
    (motion-test-buffer)
    (let ((kind (car row)) (buffer-invisibility-spec t))
      (cond ((eq kind 'text) (add-text-properties 5 10 '(intangible t invisible t front-sticky t)))
            ((eq kind 'text-front)
             (add-text-properties 5 10 '(intangible t invisible t front-sticky t rear-nonsticky t)))
            ((eq kind 'plain) (add-text-properties 5 10 '(intangible t invisible t)))
            (t (let ((ov (make-overlay 5 10 nil (eq kind 'overlay-front) (eq kind 'overlay-rear))))
                 (overlay-put ov 'intangible t)
                 (overlay-put ov 'invisible t))))
      (check (equal (list row (motion-test-move (nth 1 row) (nth 2 row))) (list row (nth 3 row)))))
    (motion-test-done))
  ;; A list spec decides through its atoms; a value it does not name hides nothing.
  (dolist (row '(((hide) 11) ((other) 5) (((hide . t)) 11)))
    (motion-test-buffer)
    (setq buffer-invisibility-spec (car row))
    (add-text-properties 5 10 '(intangible t invisible hide front-sticky t))
    (check (equal (list row (motion-test-move 1 5)) (list row (car (cdr row)))))
    (motion-test-done)))

(define-test motion-hooks
  (motion-test-buffer)
  (add-text-properties 5 7 '(point-left lx point-entered ex))
  (add-text-properties 7 10 '(point-left ly point-entered ey))
  (motion-test-move 2 7)
  (check (equal (reverse motion-test-calls) '((ex 2 7) (ey 2 7))))
  (setq motion-test-calls nil)
  (motion-test-move 7 2)
  (check (equal (reverse motion-test-calls) '((lx 7 2) (ly 7 2))))
  ;; Within one stretch of equal properties nothing runs.
  (setq motion-test-calls nil)
  (motion-test-move 8 9)
  (check-not motion-test-calls)
  ;; With the default, moving runs no hook.
  (goto-char 8)
  (goto-char 2)
  (check-not motion-test-calls)
  (motion-test-done)
  ;; The point-left of the text before the old position eq to the
  ;; point-entered of the text before the new one: neither runs.
  (dolist (row '((f ()) (g ((f 7 14) (g 7 14)))))
    (motion-test-buffer)
    (put-text-property 5 7 'point-left 'f)
    (put-text-property 12 14 'point-entered (car row))
    (setq motion-test-calls nil)
    (motion-test-move 7 14)
    (check (equal (list row (reverse motion-test-calls)) (list row (car (cdr row)))))
    (motion-test-done))
  ;; A hook may move point again.
  (motion-test-buffer)
  (fset 'motion-test-bounce (lambda (_old _new) (goto-char 20)))
  (put-text-property 5 10 'point-entered 'motion-test-bounce)
  (check (= (motion-test-move 1 7) 20))
  (motion-test-done))

(define-test setting-point
  (motion-test-buffer)
  (setq point-before-scroll 5)
  (goto-char (point))
  (check-not point-before-scroll)
  (let ((m (copy-marker 20)))
    (narrow-to-region 3 8)
    (goto-char m)
    (check (= (point) 8))
    (widen))
  (check-error error (goto-char (make-marker)))
  (motion-test-done))
