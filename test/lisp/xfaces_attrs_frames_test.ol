;;; xfaces_attrs_frames_test.ol --- face attributes for new frames, on every frame, from resources  -*- lexical-binding: t -*-

(load (concat harness-fixtures "xfaces-helpers.ol") nil t)

(internal-make-lisp-face 'xa-face)
(internal-make-lisp-face 'default)

(define-test defaults-for-new-frames
  (internal-make-lisp-face 'xa-face)
  ;; Unspecified is stored as :ignore-defface and read back as unspecified.
  (internal-set-lisp-face-attribute 'xa-face :weight 'unspecified t)
  (check (eq (aref (internal-lisp-face-p 'xa-face) 5) :ignore-defface))
  (check (eq (internal-get-lisp-face-attribute 'xa-face :weight t) 'unspecified))
  (internal-set-lisp-face-attribute 'xa-face :slant 'italic t)
  (check (eq (internal-get-lisp-face-attribute 'xa-face :slant t) 'italic))
  ;; Fonts are parsed for new frames; with no window-system frame to open
  ;; them on, only the special values are stored.
  (internal-set-lisp-face-attribute 'xa-face :font "Mono-12" t)
  (check (eq (aref (internal-lisp-face-p 'xa-face) 15) 'unspecified))
  (internal-set-lisp-face-attribute 'xa-face :font 'reset t)
  (check (eq (aref (internal-lisp-face-p 'xa-face) 15) 'reset))
  (check (equal (condition-case err (internal-set-lisp-face-attribute 'xa-face :font "--" t) (error err))
                '(error "Invalid font name" "--")))
  ;; The default fontset has no ASCII font to stand for: its name is read as given.
  (check (eq (internal-set-lisp-face-attribute 'xa-face :font "fontset-default" t) 'xa-face))
  (check (equal (condition-case err (internal-set-lisp-face-attribute 'xa-face :font "*fontset-defaul?" t) (error err))
                '(error "Invalid font name" "*fontset-defaul?")))
  (check (equal (condition-case err (internal-set-lisp-face-attribute 'xa-face :font 5 t) (error err))
                '(error "Invalid font or font-spec" 5)))
  (check (equal (condition-case err (internal-set-lisp-face-attribute 'xa-face :fontset "nope" t) (error err))
                '(error "Invalid fontset name" "nope")))
  (internal-set-lisp-face-attribute 'xa-face :fontset 'reset t)
  (check (eq (aref (internal-lisp-face-p 'xa-face) 17) 'reset)))

(define-test frame-zero-sets-everywhere
  (internal-make-lisp-face 'xa-face)
  (internal-make-lisp-face 'xa-face (selected-frame))
  (check (eq (internal-set-lisp-face-attribute 'xa-face :foreground "plum" 0) 'xa-face))
  (check (equal (list (internal-get-lisp-face-attribute 'xa-face :foreground t)
                      (internal-get-lisp-face-attribute 'xa-face :foreground))
                '("plum" "plum")))
  (internal-set-lisp-face-attribute 'xa-face :foreground 'unspecified 0)
  (check (equal (list (aref (internal-lisp-face-p 'xa-face) 9) (aref (xf-vector 'xa-face) 9))
                '(:ignore-defface unspecified))))

(define-test frame-parameters-follow
  ;; Each row: face, attribute and the parameter it sets in default-frame-alist.
  (dolist (row '((default :foreground foreground-color) (default :background background-color)
                 (scroll-bar :foreground scroll-bar-foreground) (scroll-bar :background scroll-bar-background)
                 (border :background border-color) (cursor :background cursor-color)
                 (mouse :background mouse-color)))
    (let ((default-frame-alist nil))
      (internal-make-lisp-face (car row))
      (internal-set-lisp-face-attribute (car row) (nth 1 row) "peru" t)
      (check (equal (list row default-frame-alist) (list row (list (cons (nth 2 row) "peru")))))
      ;; The same value again changes nothing, so sets no parameter.
      (setq default-frame-alist nil)
      (internal-set-lisp-face-attribute (car row) (nth 1 row) "peru" t)
      (check (equal (list row default-frame-alist) (list row nil)))))
  ;; Other attributes and other faces follow nothing.
  (let ((default-frame-alist nil))
    (internal-make-lisp-face 'cursor)
    (internal-set-lisp-face-attribute 'cursor :foreground "peru" t)
    (internal-set-lisp-face-attribute 'xa-face :background "peru" t)
    (check (null default-frame-alist)))
  ;; On a frame the parameter is modified.
  (internal-make-lisp-face 'cursor (selected-frame))
  (internal-set-lisp-face-attribute 'cursor :background "salmon")
  (check (equal (frame-parameter nil 'cursor-color) "salmon")))

(define-test attributes-from-resources
  ;; Each row: attribute, resource string, the keyword read back, the value.
  (dolist (row '((:foreground "UnSpecified" :foreground unspecified) (:height "120" :height 120)
                 (:bold "ON" :weight bold) (:bold "False" :weight normal) (:italic "true" :slant italic)
                 (:inverse-video "on" :inverse-video t) (:reverse-video "OFF" :inverse-video nil)
                 (:extend "TRUE" :extend t)
                 (:weight "bold" :weight bold) (:slant "italic" :slant italic) (:width "condensed" :width condensed)
                 (:underline "On" :underline t) (:underline "red" :underline "red")
                 (:overline "false" :overline nil) (:strike-through "blue" :strike-through "blue")
                 (:box "(:line-width 2)" :box (:line-width 2)) (:inherit "bold" :inherit bold)
                 (:family "Mono" :family "Mono")))
    (internal-make-lisp-face 'xa-face (selected-frame))
    (internal-set-lisp-face-attribute-from-resource 'xa-face (nth 0 row) (nth 1 row))
    (check (equal (list row (internal-get-lisp-face-attribute 'xa-face (nth 2 row))) (list row (nth 3 row)))))
  (dolist (row '((:height "1.5" (error "Invalid face height from X resource" 1.5))
                 (:height "0" (error "Invalid face height from X resource" 0))
                 (:bold "maybe" (error "Invalid face attribute value from X resource" "maybe"))
                 (:extend "yes" (error "Invalid face attribute value from X resource" "yes"))
                 (:foreground 5 (wrong-type-argument stringp 5))))
    (check (equal (list row (condition-case err
                                (internal-set-lisp-face-attribute-from-resource 'xa-face (nth 0 row) (nth 1 row))
                              (error err)))
                  (list row (nth 2 row))))))

;;; xfaces_attrs_frames_test.ol ends here
