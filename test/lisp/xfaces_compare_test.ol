;;; xfaces_compare_test.ol --- Lisp faces compared, merged into frames, bitmap specs  -*- lexical-binding: t -*-

(load (concat harness-fixtures "xfaces-helpers.ol") nil t)

(define-test emptiness-and-equality
  (internal-make-lisp-face 'xf-e1 (selected-frame))
  (internal-make-lisp-face 'xf-e2 (selected-frame))
  (check (internal-lisp-face-empty-p 'xf-e1))
  (check (internal-lisp-face-equal-p 'xf-e1 'xf-e2))
  (internal-set-lisp-face-attribute 'xf-e1 :foreground "Red")
  (check-not (internal-lisp-face-empty-p 'xf-e1))
  (check-not (internal-lisp-face-equal-p 'xf-e1 'xf-e2))
  ;; Strings compare by their bytes: case counts, identity does not.
  (internal-set-lisp-face-attribute 'xf-e2 :foreground "red")
  (check-not (internal-lisp-face-equal-p 'xf-e1 'xf-e2))
  (internal-set-lisp-face-attribute 'xf-e2 :foreground (copy-sequence "Red"))
  (check (internal-lisp-face-equal-p 'xf-e1 'xf-e2))
  ;; Lists compare by `equal'; a fixnum and a float never match.
  (internal-set-lisp-face-attribute 'xf-e1 :box (list :line-width 2))
  (internal-set-lisp-face-attribute 'xf-e2 :box (list :line-width 2))
  (check (internal-lisp-face-equal-p 'xf-e1 'xf-e2))
  (internal-set-lisp-face-attribute 'xf-e1 :height 2)
  (internal-set-lisp-face-attribute 'xf-e2 :height 2.0)
  (check-not (internal-lisp-face-equal-p 'xf-e1 'xf-e2))
  ;; FRAME t compares the definitions for new frames.
  (internal-make-lisp-face 'xf-e1)
  (internal-make-lisp-face 'xf-e2)
  (check (internal-lisp-face-equal-p 'xf-e1 'xf-e2 t))
  (check (internal-lisp-face-empty-p 'xf-e1 t))
  (dolist (row '(((internal-lisp-face-equal-p 'xf-e1 'xf-nope) (error "Invalid face" xf-nope))
                 ((internal-lisp-face-empty-p 'xf-nope t) (error "Invalid face" xf-nope))
                 ((internal-get-lisp-face-attribute 'xf-nope :family) (error "Invalid face" xf-nope))
                 ((internal-get-lisp-face-attribute 'xf-e1 :bogus) (error "Invalid face attribute name" :bogus))
                 ((internal-get-lisp-face-attribute 'xf-e1 :bold) (error "Invalid face attribute name" :bold))
                 ((internal-get-lisp-face-attribute "xf-e1" :family) (wrong-type-argument symbolp "xf-e1"))
                 ((internal-get-lisp-face-attribute 'xf-e1 :family 'frame) (wrong-type-argument frame-live-p frame))))
    (check (equal (list (car row) (xf-error (lambda () (eval (car row) t)))) row))))

(define-test attribute-values
  (dolist (attr '(:underline :overline :strike-through :inverse-video :reverse-video :extend))
    (check (equal (list attr (internal-lisp-face-attribute-values attr)) (list attr '(t nil)))))
  (dolist (attr '(:family :weight :box :bold foo))
    (check (equal (list attr (internal-lisp-face-attribute-values attr)) (list attr nil))))
  (check (equal (xf-error (lambda () (internal-lisp-face-attribute-values "x"))) '(wrong-type-argument symbolp "x"))))

(define-test merge-in-global-face
  (internal-make-lisp-face 'xf-global)
  (internal-set-lisp-face-attribute 'xf-global :foreground "red" t)
  (internal-set-lisp-face-attribute 'xf-global :weight 'unspecified t)
  (internal-make-lisp-face 'xf-global (selected-frame))
  (internal-set-lisp-face-attribute 'xf-global :weight 'bold)
  (internal-set-lisp-face-attribute 'xf-global :slant 'italic)
  (internal-set-lisp-face-attribute 'xf-global :foreground "blue")
  (check-not (internal-merge-in-global-face 'xf-global (selected-frame)))
  ;; Given attributes win, :ignore-defface clears, unspecified leaves alone.
  (check (equal (mapcar (lambda (k) (internal-get-lisp-face-attribute 'xf-global k)) '(:foreground :weight :slant))
                '("red" unspecified italic)))
  ;; A frame without the face gets it.
  (internal-make-lisp-face 'xf-global-only)
  (internal-set-lisp-face-attribute 'xf-global-only :underline t t)
  (remhash 'xf-global-only (frame--face-hash-table))
  (internal-merge-in-global-face 'xf-global-only (selected-frame))
  (check (eq (internal-get-lisp-face-attribute 'xf-global-only :underline) t))
  ;; The frame code's entry point merges every face for new frames.
  (internal-make-lisp-face 'xf-after)
  (internal-set-lisp-face-attribute 'xf-after :overline "gold" t)
  (face-set-after-frame-default (selected-frame) nil)
  (check (equal (internal-get-lisp-face-attribute 'xf-after :overline) "gold"))
  (check (equal (xf-error (lambda () (internal-merge-in-global-face 'xf-nope (selected-frame))))
                '(error "Invalid face" xf-nope)))
  (check (equal (xf-error (lambda () (internal-merge-in-global-face 'xf-global nil)))
                '(wrong-type-argument frame-live-p nil))))

(define-test frame-tables-and-resources
  (check (hash-table-p (frame--face-hash-table)))
  (check (eq (frame--face-hash-table) (frame--face-hash-table (selected-frame))))
  (check (equal (xf-error (lambda () (frame--face-hash-table 1))) '(wrong-type-argument frame-live-p 1)))
  ;; A frame not on a window system has no resource database.
  (check-not (internal-face-x-get-resource "foreground" "Foreground"))
  (check (equal (xf-error (lambda () (internal-face-x-get-resource 'a "B"))) '(wrong-type-argument stringp a)))
  (check (equal (xf-error (lambda () (internal-face-x-get-resource "a" 'b))) '(wrong-type-argument stringp b))))

(define-test bitmap-specs
  (dolist (row '(("gray3" t) ((16 2 "abcd") t) ((16 3 "abcd") nil) ((0 2 "abcd") nil)
                 ((16 0 "abcd") nil) ((9 2 "abcd") t) ((8 4 "abcd") t) ((8 5 "abcd") nil)
                 ((2147483647 1 "") nil) ((2147483648 1 "x") nil) ((16 2 abcd) nil)
                 ((16.0 2 "abcd") nil) ((16 2) nil) ((16 2 . "abcd") nil) (nil nil) (5 nil)))
    (check (equal (list (car row) (bitmap-spec-p (car row))) row))))

;;; xfaces_compare_test.ol ends here
