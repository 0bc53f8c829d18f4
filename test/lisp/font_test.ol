;;; font_test.ol --- font specs, their names, printed forms and primitives  -*- lexical-binding: t -*-

(defun ft-props (spec)
  "The properties of SPEC that names set, as a list."
  (mapcar (lambda (key) (font-get spec key))
          '(:foundry :family :weight :slant :width :adstyle :registry :size :dpi :spacing :avgwidth)))

(defun ft-error (thunk)
  (condition-case err (progn (funcall thunk) nil) (error err)))

(define-test xlfd-names-into-specs
  ;; Each row: name, then the properties (see `ft-props'), or nil when it is no name.
  (let ((rows '(("-misc-fixed-medium-r-normal--13-120-75-75-c-70-iso8859-1"
                 (misc fixed medium r normal ## iso8859-1 13 75 110 70))
                ("-*-fixed-*" (nil fixed nil nil nil nil nil nil nil nil nil))
                ("*-courier-*-r-*" (nil courier nil r nil nil nil nil nil nil nil))
                ;; A family with dashes is kept whole on the second attempt.
                ("-adobe-source-code-pro-medium-r-normal--0-0-0-0-m-0-iso10646-1"
                 (adobe source-code-pro medium r normal ## iso10646-1 0 0 100 0))
                ;; No pixel size: the point size in decipoints.
                ("-b-h-bold-i-normal--*-105-*-*-p-*-ISO8859-1" (b h bold i normal ## ISO8859-1 10.5 nil 0 nil))
                ;; Matrices: the fourth number, "~" as the minus sign.
                ("-x-y-medium-r-normal--[1 0 ~0.5 17.9]-*-*-*-*-*-iso10646-1"
                 (x y medium r normal ## iso10646-1 17 nil nil nil))
                ("-x-y-medium-r-normal--*-[~1 0 0 24]-*-*-*-~70-iso10646-1"
                 (x y medium r normal ## iso10646-1 24.0 nil nil 70))
                ;; Partly given: registry parts, sizes by their value, spacing by its letter.
                ;; A plain word after the width wildcard is the add-style.
                ("-*-*-bold-*-*-iso8859-*" (nil nil bold nil nil iso8859 nil nil nil nil nil))
                ("-*-serif-*-12-*" (nil serif nil nil nil nil nil 12 nil nil nil))
                ("-*-serif-*-120-*" (nil serif nil nil nil nil nil 12.0 nil nil nil))
                ("-*-serif-*-m-*" (nil serif nil nil nil nil nil nil nil 100 nil))
                ("-*-*-*-jisx0208*" (nil nil nil nil nil nil jisx0208*-* nil nil nil nil))
                ("-*-1" (nil nil nil nil nil nil *-1 nil nil nil nil))
                ;; An unknown weight: a fully given name refuses it, and a
                ;; partly given one has no position for it after the family.
                ("-x-y-wobble-r-normal--0-0-0-0-p-0-iso8859-1" nil) ("-x-y-wibble-*" nil)
                ;; Fields that begin with "*" must be just "*"; some wildcard must be given.
                ("-*x-y-*" nil) ("-a-b-c" nil)
                ("-x-y-medium-r-normal--13-120-75-75-q-70-iso8859-1" nil)
                ("-x-y-medium-r-normal--13-120-75-b-c-70-iso8859-1" nil))))
    (dolist (row rows)
      (let ((spec (condition-case nil (font-spec :name (car row)) (error nil))))
        (check (equal (list (car row) (and spec (ft-props spec)))
                      (list (car row) (nth 1 row))))))))

(define-test fontconfig-and-desktop-names
  (let ((rows '(("Monospace-12" (nil Monospace nil nil nil nil nil 12.0 nil nil nil))
                ("Monospace-12:bold:italic" (nil Monospace bold italic nil nil nil 12.0 nil nil nil))
                ("Mono-10.5:weight=light:slant=oblique:spacing=m"
                 (nil Mono light oblique nil nil nil 10.5 nil 100 nil))
                ("Foo:pixelsize=14:mono" (nil Foo nil nil nil nil nil 14 nil 100 nil))
                ("DejaVu Sans-Mono-9" (nil DejaVu\ Sans-Mono nil nil nil nil nil 9.0 nil nil nil))
                ("Sans\\-12:bold" (nil Sans\\-12 bold nil nil nil nil nil nil nil nil))
                (":foundry=adobe:demibold" (adobe nil demibold nil nil nil nil nil nil nil nil))
                ("DejaVu Sans Mono Bold 10" (nil DejaVu\ Sans\ Mono bold nil nil nil nil 10.0 nil nil nil))
                ("Sans Light Bold" (nil Sans bold nil nil nil nil nil nil nil nil))
                ("Sans Italic Semi-Condensed 8" (nil Sans nil italic semi-condensed nil nil 8.0 nil nil nil))
                ("Bold 12" (nil nil bold nil nil nil nil 12.0 nil nil nil)))))
    (dolist (row rows)
      (check (equal (list (car row) (ft-props (font-spec :name (car row))))
                    (list (car row) (nth 1 row))))))
  ;; An escaped space does not end a word: the family runs to the last word.
  (check (equal (symbol-name (font-get (font-spec :name "Foo\\ Bold Bar") :family)) "Foo\\ Bold Bar"))
  ;; Unknown pairs are left in the name for the drivers; the :name extra keeps the text.
  (check (equal (font-get (font-spec :name "Foo:antialias=true") :name) "Foo:antialias=true"))
  ;; A number after :weight= is taken as an encoded style value.
  (check (equal (ft-error (lambda () (font-spec :name "Foo:weight=200"))) '(error "invalid font property" (:weight . 200))))
  (check-error error (font-spec :name "Foo:pixelsize=big"))
  (check-error overflow-error (font-spec :name "-*-x-99999999999999999999999-*")))

(define-test font-spec-primitive
  (let ((spec (font-spec :family "Mono" :weight 'bold :registry "ISO8859-1" :spacing 'M :foo 1 :lang 'ja)))
    (check (equal (list (font-get spec :family) (font-get spec :weight) (font-get spec :registry)
                        (font-get spec :spacing) (font-get spec :foo) (font-get spec :lang) (font-get spec :otf))
                  '(Mono bold iso8859-1 100 1 ja nil))))
  ;; The name's properties give way to later keys and override earlier ones.
  (let ((spec (font-spec :size 8 :name "Mono-10" :size 12)))
    (check (equal (list (font-get spec :size) (font-get spec :name)) '(12 "Mono-10"))))
  (check (equal (font-get (font-spec :size 8 :name "Mono-10") :size) 10.0))
  (check (equal (ft-error (lambda () (font-spec :weight 'fat))) '(error "invalid font property" (:weight . fat))))
  (check (string-match "No value for key .:foo." (nth 1 (ft-error (lambda () (font-spec :foo))))))
  (check (equal (ft-error (lambda () (font-spec :name "-a-b-c"))) '(error "Invalid font name: -a-b-c")))
  (check-error wrong-type-argument (font-spec 1 2))
  (check-error wrong-type-argument (font-spec :name 'sym)))

(define-test validators
  ;; Each row: key, value, what is stored (as font-get answers), or error.
  (let ((rows '((:family "Sans" Sans) (:family 12 error) (:registry UNICODE-BMP unicode-bmp)
                (:weight semibold semibold) (:weight Bold bold) (:weight 51312 bold) (:weight 46177 semibold)
                (:weight 51313 error) (:weight 51200 error) (:weight 1.5 error)
                (:slant ri ri) (:slant oblique oblique) (:width wide wide) (:width fat error)
                (:size 0 0) (:size 10.5 10.5) (:size -1 error) (:size -0.5 error) (:size 100000000000000000000000 error)
                (:dpi 0 0) (:avgwidth x error)
                (:spacing c 110) (:spacing d 90) (:spacing P 0) (:spacing 110 110) (:spacing 111 error)
                (:spacing -1 error) (:spacing mono error)
                (:otf (latn) (latn)) (:otf (latn nil (liga nil kern) (mark)) (latn nil (liga nil kern) (mark)))
                (:otf (latn "x") error) (:otf ("latn") error) (:otf (latn nil (liga . kern)) error)
                (:otf (latn nil nil nil extra) error) (:otf latn error)
                (:script "latin" latin) (:lang 1 error))))
    (dolist (row rows)
      (let ((got (condition-case err (font-get (font-spec (car row) (nth 1 row)) (car row))
                   ;; The data is (KEY . VALUE), spliced when VALUE is a list.
                   (error (and (equal (cdr err) (cons "invalid font property"
                                                      (if (consp (nth 1 row)) (cons (car row) (nth 1 row))
                                                        (list (cons (car row) (nth 1 row))))))
                               'error)))))
        (check (equal (list row got) (list row (nth 2 row))))))))

(define-test font-put-get-and-fontp
  (let ((spec (font-spec)))
    (check (eq (font-put spec :weight 'bold) 'bold))
    (check (eq (font-get spec :weight) 'bold))
    (font-put spec :script 'latin)
    (font-put spec :bar 2)
    (font-put spec :lang 'ja)
    ;; Extras are kept in the order of their keys' names.
    (check (string-search " ((:bar . 2) (:lang . ja) (:script . latin))>" (prin1-to-string spec)))
    (check (equal (list (font-get spec :bar) (font-get spec :lang) (font-get spec :script)) '(2 ja latin)))
    (check-error error (font-put spec :size 'big)))
  (check-error wrong-type-argument (font-put 'x :weight 'bold))
  (check-error wrong-type-argument (font-get 'x :weight))
  (check-error wrong-type-argument (font-get (font-spec) "weight"))
  (check (equal (mapcar (lambda (x) (fontp x)) (list (font-spec) 'x [1])) '(t nil nil)))
  (check (equal (list (fontp (font-spec) 'font-spec) (fontp (font-spec) 'font-entity) (fontp (font-spec) 'font-object))
                '(t nil nil)))
  (check (equal (ft-error (lambda () (fontp 'x 'vector))) '(wrong-type-argument font-extra-type vector))))

(define-test xlfd-names-out
  ;; Each row: font-spec arguments, the bounded name, the folded name.
  (let ((rows '(nil
                ((:family "fixed" :foundry "misc" :weight medium :slant r :size 13 :dpi 75 :spacing c :avgwidth 70
                  :registry "iso8859-1")
                 "-misc-fixed-medium-r-*-*-13-*-75-75-c-70-iso8859-1")
                ((:registry jisx0208 :weight semi-bold) "-*-*-semibold-*-*-*-*-*-*-*-*-*-jisx0208*-*")
                ((:registry "jisx0208*" :size 10.5 :spacing 0) "-*-*-*-*-*-*-*-105-*-*-p-*-jisx0208*-*")
                ((:weight extra-bold :slant reverse-italic :width semi-expanded :spacing 90)
                 "-*-*-extrabold-reverseitalic-semiexpanded-*-*-*-*-*-d-*-*-*")
                ((:weight ultra-bold :slant ri :width wide :size 0 :avgwidth 0)
                 "-*-*-ultrabold-ri-wide-*-*-*-*-*-*-0-*-*"))))
    (check (equal (font-xlfd-name (font-spec)) "-*-*-*-*-*-*-*-*-*-*-*-*-*-*"))
    (check (equal (font-xlfd-name (font-spec) t) "-*"))
    (dolist (row (cdr rows))
      (let ((spec (apply #'font-spec (car row))))
        (check (equal (font-xlfd-name spec) (nth 1 row)))
        ;; A name printed from a name read from it is the same name.
        (let ((again (condition-case nil (font-xlfd-name (font-spec :name (nth 1 row))) (error nil))))
          (check (equal (list (nth 1 row) again)
                        ;; Stripping the dash leaves a slant name the table lacks.
                        (list (nth 1 row) (if (string-search "reverseitalic" (nth 1 row)) nil (nth 1 row)))))))))
  (check (equal (font-xlfd-name (font-spec :family "x" :registry "r-e") t) "-*-x-*-r-e"))
  ;; The bounded form gives up where the unbounded one goes on.
  (let ((spec (font-spec :family (make-string 250 ?f))))
    (check-not (font-xlfd-name spec))
    (check (= (length (font-xlfd-name spec nil t)) (+ 250 27)))))

(define-test printed-forms
  (check (equal (prin1-to-string (font-spec :family "Mono" :weight 'semibold :size 12 :otf '(latn)))
                "#<font-spec nil nil Mono nil nil semibold nil nil 12 nil nil nil ((:otf latn))>"))
  (check (equal (format "%S" (font-spec :name "Mono-10"))
                "#<font-spec nil nil Mono nil nil nil nil nil 10.0 nil nil nil ((:name . \"Mono-10\"))>"))
  (check (equal (let ((print-circle t) (s (font-spec))) (prin1-to-string (list s s)))
                "(#1=#<font-spec nil nil nil nil nil nil nil nil nil nil nil nil nil> #1#)")))

(define-test face-attributes
  (check (equal (font-face-attributes (font-spec :family "Mono" :size 12 :dpi 96 :weight 'demibold :slant 'i :width 'narrow))
                '(:family "Mono" :height 90 :weight semi-bold :slant italic :width condensed)))
  (check (equal (font-face-attributes "Mono-10.5:bold") '(:family "Mono" :height 100 :weight bold)))
  ;; A dpi of 0 is unset, and without a display no resolution is known: no height.
  (check (equal (font-face-attributes (font-spec :size 12 :dpi 0)) nil))
  (check (equal (font-face-attributes (font-spec :size 1e30)) '(:height 2147483647)))
  (check (equal (ft-error (lambda () (font-face-attributes "-a-b-c"))) '(error "Invalid font name" "-a-b-c")))
  (check (equal (ft-error (lambda () (font-face-attributes 12))) '(error "Invalid font object" 12))))

(define-test face-attributes-of-fontset-names
  (new-fontset "-ft-serif-bold-i-normal--*-105-*-*-*-*-fontset-ftattrs" nil)
  ;; A name that reads as a font name gives its own attributes, even where
  ;; it names a fontset; a pattern that does not stands for the ASCII font.
  (let ((rows '(("-ft-serif-bold-i-normal--*-105-*-*-*-*-fontset-ftattrs"
                 (:family "serif" :height 100 :weight bold :slant italic :width normal))
                ("fontset-ftattrs" (:family "fontset-ftattrs"))
                ("*fontset-ftattrs" (:family "serif" :height 100 :weight bold :slant italic :width normal))
                ("*fontset-ftattr?" (:family "serif" :height 100 :weight bold :slant italic :width normal))
                ("*fontset-nosuch" (error "Invalid font name" "*fontset-nosuch"))
                ;; The default fontset has no ASCII font of its own.
                ("*fontset-defaul?" (error "Invalid font name" "*fontset-defaul?")))))
    (dolist (row rows)
      (check (equal (condition-case err (font-face-attributes (car row)) (error err)) (car (cdr row)))))))

;; The frame of a batch session has no font back ends: listings are empty,
;; argument errors still come first.
(define-test listing-without-back-ends
  (let ((rows '(((list-fonts (font-spec)) nil)
                ((list-fonts (font-spec :family "Mono") nil 3 (font-spec)) nil)
                ((find-font (font-spec)) nil)
                ((font-family-list) nil)
                ((x-family-fonts "Mono") nil)
                ((frame-font-cache) nil)
                ((clear-font-cache) nil)
                ((list-fonts "Mono") (wrong-type-argument font-spec "Mono"))
                ((list-fonts (font-spec) nil 'two) (wrong-type-argument fixnump two))
                ((list-fonts (font-spec) nil 1 [x]) (wrong-type-argument font-spec [x]))
                ((list-fonts (font-spec) 'frame) (wrong-type-argument frame-live-p frame))
                ((x-family-fonts 'mono) (wrong-type-argument stringp mono))
                ((x-list-fonts "-*-mono-*") (error "Window system is not in use or not initialized")))))
    (dolist (row rows)
      (check (equal (condition-case err (eval (car row) t) (error err)) (car (cdr row)))))))

;;; font_test.ol ends here
