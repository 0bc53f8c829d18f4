;;; xfaces_merge_named_test.ol --- merging named faces: cycles, remapping, fonts, heights  -*- lexical-binding: t -*-

(load (concat harness-fixtures "xfaces-helpers.ol") nil t)

(xf-face 'xm-a :foreground "a-fg" :underline t)
(xf-face 'xm-b :foreground "b-fg" :background "b-bg")

(define-test cycles-through-names
  ;; A face inheriting itself merges its own attributes once, silently.
  (xf-face 'xm-self :inherit 'xm-self :foreground "self-fg")
  (check (equal (xf-log (lambda () (xf-slots 'xm-self :foreground))) '(("self-fg") "")))
  ;; Once: a relative height applied twice would give 225.
  (xf-face 'xm-self-tall :inherit 'xm-self-tall :height 1.5)
  (check (equal (xf-slots '(xm-self-tall (:height 100)) :height) '(150)))
  ;; Two faces inheriting each other.
  (xf-face 'xm-ping :inherit 'xm-pong :foreground "ping-fg")
  (xf-face 'xm-pong :inherit 'xm-ping :foreground "pong-fg" :weight 'bold)
  (check (equal (xf-log (lambda () (xf-slots 'xm-ping :foreground :weight))) '(("ping-fg" bold) ""))))

(define-test remapping
  (internal-make-lisp-face 'default)
  (xf-face 'default :foreground "default-fg" :background "default-bg")
  (xf-face 'xm-remap :foreground "remap-fg")
  ;; A remapping naming the remapped face reads that face's own definition.
  (let ((face-remapping-alist '((default xm-remap default))))
    (check (equal (xf-slots 'default :foreground :background) '("remap-fg" "default-bg"))))
  (let ((face-remapping-alist '((xm-a . xm-b))))
    (check (equal (xf-slots 'xm-a :foreground :underline) '("b-fg" unspecified))))
  (let ((face-remapping-alist '((xm-a :foreground "plist-fg"))))
    (check (equal (xf-slots 'xm-a :foreground) '("plist-fg"))))
  ;; Remappings into each other end at a face's own definition.
  (let ((face-remapping-alist '((xm-a . xm-b) (xm-b . xm-a))))
    (check (equal (xf-slots 'xm-a :foreground :underline) '("a-fg" t))))
  ;; A remapping alist that is no proper list is no remapping.
  (let ((face-remapping-alist '((xm-z . xm-b) . junk)))
    (check (equal (xf-slots 'xm-a :foreground) '("a-fg")))))

(define-test reset-and-fonts
  ;; A colour of the default face realizes the frame's basic faces; `reset'
  ;; then takes the realized default face's value.
  (xf-face 'default :foreground "default-fg")
  (xf-face 'xm-reset :weight 'reset)
  (check (equal (xf-slots 'xm-reset :weight) '(normal)))
  ;; A face's font spec gives its family and styles to the merged vector,
  ;; and drops its size.
  (xf-face 'xm-font :family "Other")
  (aset (internal-lisp-face-p 'xm-font (selected-frame)) 15 (font-spec :family "Mono" :weight 'bold :size 12))
  (let ((v (face-attributes-as-vector 'xm-font)))
    (check (equal (list (aref v 1) (aref v 5)) '("Mono" bold)))
    (check (font-spec-p-like (aref v 15)))
    (check (null (font-get (aref v 15) :size))))
  ;; A face's own :font in a property list is taken as it is.
  (let ((spec (font-spec :family "Mono")))
    (check (eq (aref (face-attributes-as-vector (list :font spec)) 15) spec))))

(defun font-spec-p-like (x) (fontp x 'font-spec))

(define-test heights-and-relative-values
  (let ((double (lambda (h) (* h 2)))
        (to-float (lambda (_h) 1.5))
        (broken (lambda (_h) (error "no height"))))
    ;; Each row: the attribute, VALUE1, VALUE2 and what merge-face-attribute gives.
    (dolist (row (list (list :height 1.5 100 150) (list :height 1.5 'unspecified 1.5) (list :height 1.5 2.0 3.0)
                       (list :height 120 100 120) (list :height 'unspecified 100 100)
                       (list :height :ignore-defface 100 100) (list :height double 100 200)
                       (list :height to-float 100 to-float) (list :height 'foo 100 'foo)
                       (list :height 1.5 'foo 1.5) (list :height broken 100 broken)
                       (list :foreground "a" "b" "a") (list :foreground 'unspecified "b" "b")))
      (check (equal (list row (merge-face-attribute (nth 0 row) (nth 1 row) (nth 2 row)))
                    (list row (nth 3 row)))))
    ;; A function on a height that is no fixnum answers as it likes.
    (check (equal (merge-face-attribute :height to-float 'unspecified) 1.5)))
  (dolist (row '((:height 10 nil) (:height 1.5 t) (:height unspecified t) (:weight bold nil)
                 (:weight unspecified t) (:foreground :ignore-defface t)))
    (check (equal (list row (face-attribute-relative-p (nth 0 row) (nth 1 row))) (list row (nth 2 row))))))

;;; xfaces_merge_named_test.ol ends here
