;;; xfaces_faces_test.ol --- Lisp faces: ids, aliases and copies  -*- lexical-binding: t -*-

(load (concat harness-fixtures "xfaces-helpers.ol") nil t)

(defconst xf-fresh
  (let ((v (make-vector 20 'unspecified))) (aset v 0 'face) v)
  "A face vector with every attribute unspecified.")

(defun xf-fresh-vector-p (v) (equal v xf-fresh))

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

;;; xfaces_faces_test.ol ends here
