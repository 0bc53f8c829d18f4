;;; faces-make.ol --- a dump taken with faces defined  -*- lexical-binding: t -*-

(defun faces-dump (file)
  "Define faces for new frames, change their table by hand, then dump to FILE."
  (internal-make-lisp-face 'pdf-plain)
  (internal-make-lisp-face 'pdf-styled)
  (internal-set-lisp-face-attribute 'pdf-styled :foreground "tomato" t)
  (internal-set-lisp-face-attribute 'pdf-styled :weight 'unspecified t)
  (internal-set-lisp-face-attribute 'pdf-styled :box '(:line-width 2 :style flat-button) t)
  (internal-set-lisp-face-attribute 'pdf-styled :inherit 'pdf-plain t)
  (internal-make-lisp-face 'pdf-removed)
  (put 'pdf-alias 'face-alias 'pdf-styled)
  ;; The table is Lisp's: a face taken out, and one entered past the ids.
  (remhash 'pdf-removed face--new-frame-defaults)
  (puthash 'pdf-far (cons (+ (get 'pdf-styled 'face) 50) (internal-make-lisp-face 'pdf-scratch))
           face--new-frame-defaults)
  (setq pdf-expected
        (mapcar (lambda (face) (list face (car (gethash face face--new-frame-defaults))
                                     (copy-sequence (cdr (gethash face face--new-frame-defaults)))))
                '(pdf-plain pdf-styled pdf-far)))
  (dump-rerid-portable file))

(defvar pdf-expected nil "(FACE ID VECTOR) of each face, as dumped.")

;;; faces-make.ol ends here
