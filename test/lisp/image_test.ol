;;; image_test.ol --- image descriptions: validation, types and the queries without a display  -*- lexical-binding: t -*-

(defconst image-test-valid
  '(;; Unknown keys are skipped; every value kind at its bounds.
    (image :type pbm :file "a.pbm")
    (image :type pbm :data "P1 1 1 1")
    (image :type pbm :file "a.pbm" :unknown 7 :scale 2.0)
    (image :type pbm :file "a.pbm" :ascent 100)
    (image :type pbm :file "a.pbm" :ascent 0)
    (image :type pbm :file "a.pbm" :ascent center)
    (image :type pbm :file "a.pbm" :margin (3 . 0))
    (image :type pbm :file "a.pbm" :margin 0)
    (image :type pbm :file "a.pbm" :margin 2147483647)
    (image :type pbm :file "a.pbm" :relief -2147483648)
    (image :type pbm :file "a.pbm" :relief 2147483647)
    (image :type pbm :file "a.pbm" :foreground nil :background "red")
    (image :type png :data "x")
    (image :type jpeg :file "a.jpg" :conversion disabled)
    (image :type tiff :file "a.tif" :index 0)
    (image :type xpm :file "a.xpm" :color-symbols (("a" . "red") ("b" . "blue")))
    (image :type xpm :data "x" :color-symbols nil)
    (image :type postscript :pt-width 10 :pt-height 10 :file "a.ps" :bounding-box [0 0 10 10])
    (image :type postscript :pt-width 2147483647 :pt-height 1 :file "a.ps" :bounding-box (0 0 10 10))
    (image :type postscript :pt-width 1 :pt-height 1 :file "a.ps" :bounding-box (0 0 1 1) :loader car)
    ;; Keys are only looked for at key positions.
    (image :type pbm :data ":type" :file-x 1)))

(defconst image-test-invalid
  '(nil 7 "image" (image) (not-image :type pbm :file "a.pbm")
    (image :type gif :file "a.gif")
    (image :file "a.pbm")
    (image :type)
    (image :type pbm :file)
    (image :type pbm :file "a.pbm" :ascent)
    (image :type pbm :file "a.pbm" . 7)
    (image :type pbm :file "a.pbm" 7 8)
    (image :type png :file "a.png" :file "b.png")
    (image :type pbm :file "a.pbm" :conversion nil :conversion nil)
    (image :type pbm :file "a.pbm" :ascent 101)
    (image :type pbm :file "a.pbm" :ascent -1)
    (image :type pbm :file "a.pbm" :ascent top)
    (image :type pbm :file "a.pbm" :margin -1)
    (image :type pbm :file "a.pbm" :margin 2147483648)
    (image :type pbm :file "a.pbm" :margin (3 . -1))
    (image :type pbm :file "a.pbm" :margin (3 . 1.0))
    (image :type pbm :file "a.pbm" :relief 2147483648)
    (image :type pbm :file "a.pbm" :relief 1.5)
    (image :type pbm :file "a.pbm" :foreground red)
    (image :type pbm :file a.pbm)
    (image :type pbm :file "a.pbm" :data "P1 1 1 1")
    (image :type pbm)
    (image :type png :data "x" :file "a.png")
    (image :type jpeg)
    (image :type tiff :file "a.tif" :index -1)
    (image :type xpm :file "a.xpm" :data "x")
    (image :type xpm :file "a.xpm" :color-symbols (("a" . red)))
    (image :type xpm :file "a.xpm" :color-symbols (("a" . "red") . 7))
    (image :type postscript :pt-width 10 :pt-height 10 :file "a.ps" :bounding-box (0 0 10))
    (image :type postscript :pt-width 10 :pt-height 10 :bounding-box [0 0 10 10])
    (image :type postscript :pt-width 10 :pt-height 10 :file "a.ps" :bounding-box [0 0 10 1.0])
    (image :type postscript :pt-width 0 :pt-height 10 :file "a.ps" :bounding-box [0 0 10 10])
    (image :type postscript :pt-width 2147483648 :pt-height 10 :file "a.ps" :bounding-box [0 0 1 1])
    (image :type postscript :pt-width 1 :pt-height 1 :file "a.ps" :bounding-box [0 0 1 1]
           :loader image-test-no-such-function)))

(define-test valid-descriptions
  (dolist (spec (cons (list 'image :type 'tiff :file "a.tif" :index most-positive-fixnum) image-test-valid))
    (check (equal (list spec (imagep spec)) (list spec t)))))

(define-test invalid-descriptions
  (dolist (spec image-test-invalid)
    (check (equal (list spec (imagep spec)) (list spec nil)))))

(define-test circular-descriptions-are-invalid
  ;; The key list and the colour list each loop; neither walk may hang or signal.
  (let ((loop (list 'image :type 'pbm :file "a.pbm" :margin 1)))
    (setcdr (nthcdr 6 loop) (nthcdr 3 loop))
    (check-not (imagep loop)))
  (let ((symbols (list '("a" . "red") '("b" . "blue"))))
    (setcdr (cdr symbols) symbols)
    (check-not (imagep (list 'image :type 'xpm :file "a.xpm" :color-symbols symbols))))
  (let ((box (list 0 0 1 1)))
    (setcdr (nthcdr 3 box) box)
    (check-not (imagep (list 'image :type 'postscript :pt-width 1 :pt-height 1 :file "a.ps"
                             :bounding-box box)))))

(define-test symbols-with-position-stand-for-their-symbols
  (let ((spec (list (bare-symbol 'image) :type (position-symbol 'pbm 5) :file "a.pbm")))
    (let ((symbols-with-pos-enabled nil))
      (check-not (imagep spec)))
    (let ((symbols-with-pos-enabled t))
      (check (imagep spec))
      (check (imagep (list 'image (position-symbol :type 3) 'pbm :data "P1"))))))

(define-test image-types-and-libraries
  (check (equal image-types '(png tiff jpeg xpm xbm pbm postscript)))
  (dolist (type image-types) (check (eq (init-image-library type) t)))
  (check-not (init-image-library 'gif))
  (check-not (init-image-library "pbm")))

(define-test the-variables
  (check (equal max-image-size 10.0))
  (check (equal image-cache-eviction-delay 300))
  (check (eq image-scaling-factor 'auto))
  (check (equal x-bitmap-file-path '(".")))
  (check-not cross-disabled-images))

(define-test queries-without-an-x-frame
  ;; The text terminal is no window system; a bad description is refused first.
  (check-error error (image-size '(image :type pbm)))
  (check-error error (image-mask-p '(image :type pbm)))
  (check-error error (image-flush '(image :type pbm)))
  (check-error error (image-size '(image :type pbm :data "P1 1 1 1")))
  (check-not (image-metadata '(image :type pbm)))
  (check-not (image-transforms-p))
  (check (eql (image-cache-size) 0))
  (check-error wrong-type-argument (clear-image-cache nil 7))
  (check-not (clear-image-cache nil '(x)))
  (check-not (clear-image-cache "a.pbm"))
  (check-not (clear-image-cache t)))
