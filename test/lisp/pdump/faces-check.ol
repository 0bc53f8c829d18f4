;;; faces-check.ol --- faces defined before a dump, in a process started from it  -*- lexical-binding: t -*-

(define-test faces-keep-ids-and-vectors
  (check (= (length pdf-expected) 3))
  (dolist (row pdf-expected)
    (let ((entry (gethash (car row) face--new-frame-defaults)))
      (check (equal (list (car row) (car entry) (cdr entry)) row))))
  (check (= (get 'pdf-styled 'face) (car (gethash 'pdf-styled face--new-frame-defaults))))
  (check (eq (internal-lisp-face-p 'pdf-alias) (internal-lisp-face-p 'pdf-styled)))
  (check (equal (internal-get-lisp-face-attribute 'pdf-styled :foreground t) "tomato"))
  (check (eq (internal-get-lisp-face-attribute 'pdf-styled :weight t) 'unspecified))
  (check-not (internal-lisp-face-p 'pdf-removed)))

(define-test ids-go-on-after-the-largest
  (let ((far (car (gethash 'pdf-far face--new-frame-defaults))))
    (internal-make-lisp-face 'pdf-new)
    (check (= (get 'pdf-new 'face) (1+ far)))))

(define-test dumped-faces-reach-frames
  (face-set-after-frame-default (selected-frame))
  (check (equal (internal-get-lisp-face-attribute 'pdf-styled :foreground) "tomato"))
  (check (equal (internal-get-lisp-face-attribute 'pdf-styled :box) '(:line-width 2 :style flat-button)))
  (internal-make-lisp-face 'pdf-plain (selected-frame))
  (internal-set-lisp-face-attribute 'pdf-plain :slant 'italic)
  (let ((v (face-attributes-as-vector 'pdf-styled)))
    (check (equal (list (aref v 6) (aref v 9)) '(italic "tomato")))))

;;; faces-check.ol ends here
