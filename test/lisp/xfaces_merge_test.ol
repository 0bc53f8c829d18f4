;;; xfaces_merge_test.ol --- merging face references into attribute vectors  -*- lexical-binding: t -*-

(load (concat harness-fixtures "xfaces-helpers.ol") nil t)

(xf-face 'xm-bold :weight 'bold :foreground "bold-fg")
(xf-face 'xm-italic :slant 'italic :foreground "italic-fg" :background "italic-bg")
(xf-face 'xm-a :foreground "a-fg" :underline t)
(xf-face 'xm-b :foreground "b-fg" :background "b-bg")

(define-test precedence
  ;; Each row: a face reference, then slots :weight :slant :foreground :background.
  (dolist (row '(((xm-bold xm-italic) (bold italic "bold-fg" "italic-bg"))
                 ((xm-italic xm-bold) (bold italic "italic-fg" "italic-bg"))
                 ((:inherit (xm-a xm-b) :foreground "own") (unspecified unspecified "own" "b-bg"))
                 ((:foreground "own" :inherit xm-a) (unspecified unspecified "a-fg" unspecified))
                 ((:inherit (xm-a xm-b)) (unspecified unspecified "a-fg" "b-bg"))
                 ((:foreground "first" :foreground "second") (unspecified unspecified "second" unspecified))
                 ((:weight bold :weight unspecified) (bold unspecified unspecified unspecified))
                 (((:foreground "l1") (:foreground "l2")) (unspecified unspecified "l1" unspecified))
                 ((foreground-color . "fc") (unspecified unspecified "fc" unspecified))
                 ((background-color . "bc") (unspecified unspecified unspecified "bc"))
                 ((xm-bold (foreground-color . "fc")) (bold unspecified "bold-fg" unspecified))
                 ("xm-bold" (bold unspecified "bold-fg" unspecified))
                 (nil (unspecified unspecified unspecified unspecified))))
    (check (equal (list (car row) (xf-slots (car row) :weight :slant :foreground :background)) row)))
  ;; A merged vector never inherits.
  (xf-face 'xm-child :inherit 'xm-a)
  (check (equal (xf-slots 'xm-child :foreground :underline :inherit) '("a-fg" t nil))))

(define-test plist-values
  ;; Each row: a property list and the slots of its keys read back.
  (dolist (row '(((:box t) (:box) (1)) ((:box -3) (:box) (-3)) ((:box (1 . 2)) (:box) ((1 . 2)))
                 ((:underline (:style wave)) (:underline) ((:style wave)))
                 ((:reverse-video t) (:box) (unspecified))
                 ((:extend t) (:extend) (t)) ((:family "Mono") (:family) ("Mono"))
                 ((:height 100 :height 1.5) (:height) (150)) ((:height 1.5) (:height) (1.5))))
    (check (equal (list (car row) (apply #'xf-slots (car row) (nth 1 row))) (list (car row) (nth 2 row)))))
  (check (eq (aref (face-attributes-as-vector '(:reverse-video t)) 8) t))
  ;; Refused values are logged one by one while the valid ones merge.
  (dolist (row '(((:weight bold :junk 1) ("Invalid face attribute :junk 1"))
                 ((:weight heavyish :slant italic) ("Invalid face attribute :weight heavyish"))
                 ((:box 0 :foreground 5) ("Invalid face attribute :box 0" "Invalid face attribute :foreground 5"))
                 ((:overline (1) :extend 2) ("Invalid face attribute :overline (1)" "Invalid face attribute :extend 2"))
                 ((:stipple (16 3 "abcd")) ("Invalid face attribute :stipple (16 3 \"abcd\")"))
                 ((:height "big") ("Invalid face attribute :height \"big\""))
                 ((:inherit xm-nope) ("Invalid face reference: xm-nope" "Invalid face attribute :inherit xm-nope"))))
    (check (equal (list (car row) (car (cdr (xf-log (lambda () (face-attributes-as-vector (car row)))))))
                  (list (car row) (mapconcat (lambda (line) (concat line "\n")) (nth 1 row) "")))))
  (let ((v (face-attributes-as-vector '(:weight bold :junk 1))))
    (check (equal (list (aref v 0) (aref v 5)) '(unspecified bold)))))

(define-test invalid-references
  (check (equal (xf-log (lambda () (xf-slots '(xm-nope xm-bold) :weight)))
                '((bold) "Invalid face reference: xm-nope\n")))
  (check (equal (xf-log (lambda () (xf-slots '(foreground-color . 5) :foreground)))
                '((unspecified) "Invalid face color 5\n")))
  (check (equal (xf-log (lambda () (xf-slots '(:filtered junk xm-italic) :slant)))
                '((unspecified) "Invalid face filter junk\n")))
  (check (equal (xf-log (lambda () (xf-slots '(:filtered (:window a b c) xm-italic) :slant)))
                '((unspecified) "Invalid face filter (:window a b c)\n")))
  (check (equal (xf-log (lambda () (xf-slots '(:filtered (:window a b)) :slant)))
                '((unspecified) "Invalid face ref (:filtered (:window a b))\n"))))

(define-test filtered-references
  ;; No window is given here, so a window filter never matches...
  (check (equal (xf-slots '(:filtered (:window foo bar) xm-italic) :slant) '(unspecified)))
  (check (equal (xf-slots '(:filtered nil xm-italic) :slant) '(italic)))
  (check (equal (xf-slots '(:filtered nil (:filtered nil xm-bold)) :weight) '(bold)))
  ;; ...unless every filter is to match.
  (let ((face-filters-always-match t))
    (check (equal (xf-slots '(:filtered (:window foo bar) xm-italic) :slant) '(italic)))
    (check (equal (xf-log (lambda () (xf-slots '(:filtered junk xm-italic) :slant))) '((italic) "")))))

;;; xfaces_merge_test.ol ends here
