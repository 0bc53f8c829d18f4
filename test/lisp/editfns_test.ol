;;; editfns_test.ol --- what a character inserted at a position would get  -*- lexical-binding: t -*-

(define-test get-pos-property
  (set-buffer (get-buffer-create "editfns-test"))
  (insert "0123456789")
  ;; Each row: how the property is placed, the position, and the value there.
  (dolist (row '(((put-text-property 3 6 'p 'text) 6 text)     ; rear-sticky from the character before
                 ((put-text-property 3 6 'p 'text) 3 nil)      ; not front-sticky
                 ((add-text-properties 3 6 '(p text front-sticky t)) 3 text)
                 ((add-text-properties 3 6 '(p text rear-nonsticky t)) 6 nil)
                 ((put-text-property 1 3 'p 'text) 1 nil)      ; nothing before the start
                 ((overlay-put (make-overlay 3 6) 'p 'ov) 3 ov)            ; at the start of a plain overlay
                 ((overlay-put (make-overlay 3 6 nil t) 'p 'ov) 3 nil)     ; front-advance: the text goes outside
                 ((overlay-put (make-overlay 3 6) 'p 'ov) 6 nil)           ; at its end without rear-advance
                 ((overlay-put (make-overlay 3 6 nil nil t) 'p 'ov) 6 ov)
                 ((overlay-put (make-overlay 4 4 nil nil t) 'p 'ov) 4 ov)  ; an empty one that would grow
                 ((progn (overlay-put (make-overlay 2 8) 'p 'low)
                         (let ((o (make-overlay 4 6))) (overlay-put o 'p 'high) (overlay-put o 'priority 1)))
                  5 high)
                 ((progn (put-text-property 3 6 'p 'text) (overlay-put (make-overlay 5 6) 'q 'other)) 5 text)))
    (set-text-properties 1 11 nil)
    (delete-all-overlays)
    (eval (car row) t)
    (check (equal (list row (get-pos-property (nth 1 row) 'p)) (list row (nth 2 row)))))
  (let ((s (copy-sequence "ab")))
    (put-text-property 0 2 'face 'bold s)
    (check (eq (get-pos-property 1 'face s) 'bold)))
  (check-error wrong-type-argument (get-pos-property 'x 'p))
  (kill-buffer "editfns-test")
  (set-buffer "*scratch*"))
