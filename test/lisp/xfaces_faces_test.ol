;;; xfaces_faces_test.ol --- Lisp faces: ids, aliases, copies, comparisons  -*- lexical-binding: t -*-

(defun xf-error (thunk)
  (condition-case err (progn (funcall thunk) nil) (error err)))

(defun xf-fresh-vector-p (v)
  (and (vectorp v) (= (length v) 20) (eq (aref v 0) 'face)
       (let ((i 1) (ok t))
         (while (< i 20) (setq ok (and ok (eq (aref v i) 'unspecified)) i (1+ i)))
         ok)))

(define-test ids-in-order-of-definition
  (let ((v1 (internal-make-lisp-face 'xf-one))
        (v2 (internal-make-lisp-face 'xf-two)))
    (check (xf-fresh-vector-p v1))
    (check (= (get 'xf-two 'face) (1+ (get 'xf-one 'face))))
    ;; The defaults table holds (ID . VECTOR).
    (check (equal (gethash 'xf-two face--new-frame-defaults) (cons (get 'xf-two 'face) v2)))
    ;; Making a face again keeps its id and vector, resetting the attributes.
    (internal-set-lisp-face-attribute 'xf-one :foreground "red" t)
    (check (eq (internal-make-lisp-face 'xf-one) v1))
    (check (xf-fresh-vector-p v1))
    (check (= (get 'xf-two 'face) (1+ (get 'xf-one 'face))))
    ;; A frame's vector is its own, made or reset.
    (let ((fv (internal-make-lisp-face 'xf-one (selected-frame))))
      (check (xf-fresh-vector-p fv))
      (check-not (eq fv v1))
      (check (eq (gethash 'xf-one (frame--face-hash-table)) fv))
      (internal-set-lisp-face-attribute 'xf-one :weight 'bold)
      (check (eq (internal-make-lisp-face 'xf-one (selected-frame)) fv))
      (check (xf-fresh-vector-p fv))))
  ;; A face first made on a frame is entered in the defaults too, with an id.
  (internal-make-lisp-face 'xf-frame-first (selected-frame))
  (check (= (get 'xf-frame-first 'face) (1+ (get 'xf-two 'face))))
  (check (xf-fresh-vector-p (internal-lisp-face-p 'xf-frame-first)))
  (check (equal (xf-error (lambda () (internal-make-lisp-face "xf-str")))
                '(wrong-type-argument symbolp "xf-str")))
  (check (equal (xf-error (lambda () (internal-make-lisp-face 'xf-one 5)))
                '(wrong-type-argument frame-live-p 5))))

(define-test aliases
  (internal-make-lisp-face 'xf-target)
  (internal-make-lisp-face 'xf-target (selected-frame))
  (put 'xf-alias-1 'face-alias 'xf-alias-2)
  (put 'xf-alias-2 'face-alias 'xf-target)
  (put 'xf-not-alias 'face-alias "xf-target")
  (check (eq (internal-lisp-face-p 'xf-alias-1) (internal-lisp-face-p 'xf-target)))
  (check (eq (internal-lisp-face-p 'xf-alias-1 (selected-frame)) (internal-lisp-face-p 'xf-target (selected-frame))))
  (check (eq (internal-lisp-face-p "xf-target") (internal-lisp-face-p 'xf-target)))
  ;; A `face-alias' that is no symbol ends the chain.
  (check-not (internal-lisp-face-p 'xf-not-alias))
  (check-not (internal-lisp-face-p 'xf-no-such-face))
  (check-not (internal-lisp-face-p 5))
  ;; Setting through an alias sets the face it names, and returns that name.
  (check (eq (internal-set-lisp-face-attribute 'xf-alias-1 :foreground "red" t) 'xf-target))
  (check (equal (internal-get-lisp-face-attribute 'xf-alias-1 :foreground t) "red"))
  ;; Circular chains, of one face and of two, of any length.
  (put 'xf-self 'face-alias 'xf-self)
  (put 'xf-circ-a 'face-alias 'xf-circ-b)
  (put 'xf-circ-b 'face-alias 'xf-circ-a)
  (let ((names '(xf-long-0 xf-long-1 xf-long-2 xf-long-3 xf-long-4 xf-long-5 xf-long-6)))
    (let ((tail names))
      (while (cdr tail) (put (car tail) 'face-alias (car (cdr tail))) (setq tail (cdr tail))))
    (put 'xf-long-6 'face-alias 'xf-long-3)
    (dolist (form '((internal-lisp-face-p 'xf-circ-a) (internal-lisp-face-p 'xf-self)
                    (internal-lisp-face-p 'xf-long-0)
                    (internal-set-lisp-face-attribute 'xf-circ-b :foreground "red" t)
                    (internal-get-lisp-face-attribute 'xf-circ-a :foreground t)))
      (check (eq (car (xf-error (lambda () (eval form t)))) 'circular-list))))
  ;; Merging does not signal: a circular name stands for `default'.
  (internal-make-lisp-face 'default)
  (internal-set-lisp-face-attribute 'default :foreground "khaki" t)
  (internal-make-lisp-face 'default (selected-frame))
  (internal-merge-in-global-face 'default (selected-frame))
  (check (equal (aref (face-attributes-as-vector 'xf-circ-a) 9) "khaki")))

(define-test copies
  (internal-make-lisp-face 'xf-from)
  (internal-set-lisp-face-attribute 'xf-from :foreground "red" t)
  (internal-set-lisp-face-attribute 'xf-from :weight 'unspecified t)
  (check (eq (internal-copy-lisp-face 'xf-from 'xf-copy t nil) 'xf-copy))
  (check (numberp (get 'xf-copy 'face)))
  (check (equal (internal-lisp-face-p 'xf-copy) (internal-lisp-face-p 'xf-from)))
  (check-not (eq (internal-lisp-face-p 'xf-copy) (internal-lisp-face-p 'xf-from)))
  ;; Copying again overwrites every slot.
  (internal-set-lisp-face-attribute 'xf-copy :slant 'italic t)
  (internal-copy-lisp-face 'xf-from 'xf-copy t nil)
  (check (eq (internal-get-lisp-face-attribute 'xf-copy :slant t) 'unspecified))
  ;; On frames: FRAME's vector into NEW-FRAME's (nil: the same frame).
  (internal-make-lisp-face 'xf-from (selected-frame))
  (internal-set-lisp-face-attribute 'xf-from :background "blue")
  (internal-copy-lisp-face 'xf-from 'xf-frame-copy (selected-frame) nil)
  (check (equal (internal-lisp-face-p 'xf-frame-copy (selected-frame)) (internal-lisp-face-p 'xf-from (selected-frame))))
  (check (equal (internal-get-lisp-face-attribute 'xf-frame-copy :background) "blue"))
  (dolist (row '(((internal-copy-lisp-face 'xf-none 'xf-x t nil) (error "Invalid face" xf-none))
                 ((internal-copy-lisp-face 'xf-none 'xf-x (selected-frame) nil) (error "Invalid face" xf-none))
                 ((internal-copy-lisp-face "xf-from" 'xf-x t nil) (wrong-type-argument symbolp "xf-from"))
                 ((internal-copy-lisp-face 'xf-from 5 t nil) (wrong-type-argument symbolp 5))
                 ((internal-copy-lisp-face 'xf-from 'xf-x 'foo nil) (wrong-type-argument frame-live-p foo))
                 ((internal-copy-lisp-face 'xf-from 'xf-x (selected-frame) 7) (wrong-type-argument frame-live-p 7))))
    (check (equal (list (car row) (xf-error (lambda () (eval (car row) t)))) row))))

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

;;; xfaces_faces_test.ol ends here
