;;; xfaces_merge_test.ol --- merging face references into attribute vectors  -*- lexical-binding: t -*-

(defun xm-face (name &rest plist)
  "Make face NAME on the selected frame with the attributes of PLIST."
  (internal-make-lisp-face name (selected-frame))
  (while plist
    (internal-set-lisp-face-attribute name (car plist) (car (cdr plist)))
    (setq plist (cdr (cdr plist))))
  name)

(defun xm-slots (ref &rest keys)
  "The slots named by KEYS of REF merged into a fresh vector."
  (let ((v (face-attributes-as-vector ref)))
    (mapcar (lambda (k)
              (aref v (cdr (assq k '((:family . 1) (:height . 4) (:weight . 5) (:slant . 6) (:underline . 7)
                                     (:foreground . 9) (:background . 10) (:box . 14) (:font . 15)
                                     (:inherit . 16) (:extend . 19))))))
            keys)))

(defun xm-log (thunk)
  "THUNK's value and the text it added to \"*Messages*\"."
  (if (get-buffer "*Messages*") (kill-buffer "*Messages*"))
  (let ((value (funcall thunk)))
    (list value (if (get-buffer "*Messages*")
                    (save-current-buffer (set-buffer "*Messages*") (buffer-string))
                  ""))))

(xm-face 'xm-bold :weight 'bold :foreground "bold-fg")
(xm-face 'xm-italic :slant 'italic :foreground "italic-fg" :background "italic-bg")
(xm-face 'xm-a :foreground "a-fg" :underline t)
(xm-face 'xm-b :foreground "b-fg" :background "b-bg")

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
    (check (equal (list (car row) (xm-slots (car row) :weight :slant :foreground :background)) row)))
  ;; A merged vector never inherits.
  (xm-face 'xm-child :inherit 'xm-a)
  (check (equal (xm-slots 'xm-child :foreground :underline :inherit) '("a-fg" t nil))))

(define-test plist-values
  ;; Each row: a property list and the slots of its keys read back.
  (dolist (row '(((:box t) (:box) (1)) ((:box -3) (:box) (-3)) ((:box (1 . 2)) (:box) ((1 . 2)))
                 ((:underline (:style wave)) (:underline) ((:style wave)))
                 ((:reverse-video t) (:box) (unspecified))
                 ((:extend t) (:extend) (t)) ((:family "Mono") (:family) ("Mono"))
                 ((:height 100 :height 1.5) (:height) (150)) ((:height 1.5) (:height) (1.5))))
    (check (equal (list (car row) (apply #'xm-slots (car row) (nth 1 row))) (list (car row) (nth 2 row)))))
  (check (eq (aref (face-attributes-as-vector '(:reverse-video t)) 8) t))
  ;; Refused values are logged one by one while the valid ones merge.
  (dolist (row '(((:weight bold :junk 1) ("Invalid face attribute :junk 1"))
                 ((:weight heavyish :slant italic) ("Invalid face attribute :weight heavyish"))
                 ((:box 0 :foreground 5) ("Invalid face attribute :box 0" "Invalid face attribute :foreground 5"))
                 ((:overline (1) :extend 2) ("Invalid face attribute :overline (1)" "Invalid face attribute :extend 2"))
                 ((:stipple (16 3 "abcd")) ("Invalid face attribute :stipple (16 3 \"abcd\")"))
                 ((:height "big") ("Invalid face attribute :height \"big\""))
                 ((:inherit xm-nope) ("Invalid face reference: xm-nope" "Invalid face attribute :inherit xm-nope"))))
    (check (equal (list (car row) (car (cdr (xm-log (lambda () (face-attributes-as-vector (car row)))))))
                  (list (car row) (mapconcat (lambda (line) (concat line "\n")) (nth 1 row) "")))))
  (let ((v (face-attributes-as-vector '(:weight bold :junk 1))))
    (check (equal (list (aref v 0) (aref v 5)) '(unspecified bold)))))

(define-test invalid-references
  (check (equal (xm-log (lambda () (xm-slots '(xm-nope xm-bold) :weight)))
                '((bold) "Invalid face reference: xm-nope\n")))
  (check (equal (xm-log (lambda () (xm-slots '(foreground-color . 5) :foreground)))
                '((unspecified) "Invalid face color 5\n")))
  (check (equal (xm-log (lambda () (xm-slots '(:filtered junk xm-italic) :slant)))
                '((unspecified) "Invalid face filter junk\n")))
  (check (equal (xm-log (lambda () (xm-slots '(:filtered (:window a b c) xm-italic) :slant)))
                '((unspecified) "Invalid face filter (:window a b c)\n")))
  (check (equal (xm-log (lambda () (xm-slots '(:filtered (:window a b)) :slant)))
                '((unspecified) "Invalid face ref (:filtered (:window a b))\n"))))

(define-test filtered-references
  ;; No window is given here, so a window filter never matches...
  (check (equal (xm-slots '(:filtered (:window foo bar) xm-italic) :slant) '(unspecified)))
  (check (equal (xm-slots '(:filtered nil xm-italic) :slant) '(italic)))
  (check (equal (xm-slots '(:filtered nil (:filtered nil xm-bold)) :weight) '(bold)))
  ;; ...unless every filter is to match.
  (let ((face-filters-always-match t))
    (check (equal (xm-slots '(:filtered (:window foo bar) xm-italic) :slant) '(italic)))
    (check (equal (xm-log (lambda () (xm-slots '(:filtered junk xm-italic) :slant))) '((italic) "")))))

(define-test cycles-through-names
  ;; A face inheriting itself merges its own attributes once, silently.
  (xm-face 'xm-self :inherit 'xm-self :foreground "self-fg")
  (check (equal (xm-log (lambda () (xm-slots 'xm-self :foreground))) '(("self-fg") "")))
  ;; Once: a relative height applied twice would give 225.
  (xm-face 'xm-self-tall :inherit 'xm-self-tall :height 1.5)
  (check (equal (xm-slots '(xm-self-tall (:height 100)) :height) '(150)))
  ;; Two faces inheriting each other.
  (xm-face 'xm-ping :inherit 'xm-pong :foreground "ping-fg")
  (xm-face 'xm-pong :inherit 'xm-ping :foreground "pong-fg" :weight 'bold)
  (check (equal (xm-log (lambda () (xm-slots 'xm-ping :foreground :weight))) '(("ping-fg" bold) ""))))

(define-test remapping
  (internal-make-lisp-face 'default)
  (xm-face 'default :foreground "default-fg" :background "default-bg")
  (xm-face 'xm-remap :foreground "remap-fg")
  ;; A remapping naming the remapped face reads that face's own definition.
  (let ((face-remapping-alist '((default xm-remap default))))
    (check (equal (xm-slots 'default :foreground :background) '("remap-fg" "default-bg"))))
  (let ((face-remapping-alist '((xm-a . xm-b))))
    (check (equal (xm-slots 'xm-a :foreground :underline) '("b-fg" unspecified))))
  (let ((face-remapping-alist '((xm-a :foreground "plist-fg"))))
    (check (equal (xm-slots 'xm-a :foreground) '("plist-fg"))))
  ;; Remappings into each other end at a face's own definition.
  (let ((face-remapping-alist '((xm-a . xm-b) (xm-b . xm-a))))
    (check (equal (xm-slots 'xm-a :foreground :underline) '("a-fg" t))))
  ;; A remapping alist that is no proper list is no remapping.
  (let ((face-remapping-alist '((xm-z . xm-b) . junk)))
    (check (equal (xm-slots 'xm-a :foreground) '("a-fg")))))

(define-test reset-and-fonts
  ;; With no realized default face, `reset' is merged as it is.
  (xm-face 'xm-reset :weight 'reset)
  (check (equal (xm-slots 'xm-reset :weight) '(reset)))
  ;; A face's font spec gives its family and styles to the merged vector,
  ;; and drops its size.
  (xm-face 'xm-font :family "Other")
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

;;; xfaces_merge_test.ol ends here
