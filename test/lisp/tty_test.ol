;;; tty_test.ol --- the shipped colour tables, initial faces and menu keymap of text terminals  -*- lexical-binding: t -*-

(defun tt-with-cells (cells function)
  "Call FUNCTION while the terminal reports CELLS colours."
  (let ((saved (symbol-function 'tty-display-color-cells)))
    (unwind-protect
        (progn (fset 'tty-display-color-cells (lambda (&optional _terminal) cells))
               (funcall function))
      (fset 'tty-display-color-cells saved))))

(defun tt-nearest-distance (rgb colors)
  "The least distance from RGB to an entry of COLORS."
  (let ((best nil))
    (dolist (entry colors)
      (let ((d (color-distance rgb (nthcdr 2 entry))))
        (if (or (null best) (< d best)) (setq best d))))
    best))

(define-test palettes-by-colour-count
  ;; Cells reported, entries listed, whether the indices are the positions.
  (dolist (row '((8 8 t) (15 8 t) (16 16 t) (88 16 t) (256 256 t) (16777216 16 nil) (2 0 t) (0 0 t)))
    (tt-with-cells
     (car row)
     (lambda ()
       (let ((alist (tty-color-alist)) (i 0) (ok t) (names nil))
         (check (equal (list (car row) (length alist)) (list (car row) (nth 1 row))))
         (dolist (entry alist)
           (if (not (and (stringp (car entry)) (integerp (nth 1 entry))
                         (or (not (nth 2 row)) (= (nth 1 entry) i))
                         (= 5 (length entry))
                         (let ((c (nthcdr 2 entry))) (and (<= 0 (apply #'min c)) (<= (apply #'max c) 65535)))))
               (setq ok nil))
           (if (member (car entry) names) (setq ok nil))
           (push (car entry) names)
           (setq i (1+ i)))
         (check (equal (list (car row) ok) (list (car row) t)))
         ;; Each entry is found by its own name and by its index.
         (dolist (entry alist)
           (check (equal (tty-color-desc (car entry)) entry))
           (check (equal (tty-color-by-index (nth 1 entry)) entry))))))))

(define-test nearest-entries
  (dolist (cells '(8 16 256))
    (tt-with-cells
     cells
     (lambda ()
       (let ((alist (tty-color-alist)))
         (dolist (spec '("#ff0000" "#102030" "#7f7f7f" "#ffff00" "rgb:8/4/c" "color-100" "brightcyan" "Black"))
           (let ((desc (tty-color-desc spec))
                 (rgb (tty-color-standard-values spec)))
             (check (member desc alist))
             (check (equal (list cells spec (color-distance rgb (nthcdr 2 desc)))
                           (list cells spec (tt-nearest-distance rgb alist))))))
         (check-not (tty-color-desc "tt-no-such-colour"))
         (check-not (tty-color-desc ""))
         (check-not (tty-color-by-index -1))
         (check-not (tty-color-by-index cells))))))
  ;; A name of a larger palette lands on the nearest of a smaller one.
  (tt-with-cells 8 (lambda () (check (equal (nth 1 (tty-color-desc "brightred")) 1))))
  (tt-with-cells 16 (lambda () (check (equal (nth 1 (tty-color-desc "brightred")) 9)))))

(define-test direct-colour
  (tt-with-cells
   16777216
   (lambda ()
     (check (equal (tty-color-desc "#102030") '("#102030" #x102030 4112 8224 12336)))
     (check (equal (tty-color-desc "rgb:ffff/0/8080") '("rgb:ffff/0/8080" #xff0080 65535 0 32896)))
     (check (equal (tty-color-by-index #x102030) '("#102030" #x102030 4112 8224 12336)))
     (check (equal (car (tty-color-by-index #xffffff)) "brightwhite"))
     (check (equal (car (tty-color-by-index 0)) "black"))
     (check-not (tty-color-by-index #x1000000))
     (check (equal (nth 1 (tty-color-desc "red")) #xc00000)))))

(define-test standard-values
  (dolist (row '(("#fff" (65535 65535 65535)) ("rgb:0/8/f" (0 34952 65535))
                 ("red" (49344 0 0)) ("RED" (49344 0 0)) ("brightred" (65535 0 0))
                 ("color-16" (0 0 0)) ("color-21" (0 0 65535)) ("color-17" (0 0 24415))
                 ("color-232" (2056 2056 2056)) ("color-255" (61166 61166 61166))
                 ("tt-no-such-colour" nil)))
    (check (equal (list (car row) (tty-color-standard-values (car row))) row))))

(define-test colour-names-through-the-frame
  ;; The initial frame's default colours keep their special names.
  (check (equal (frame-parameter nil 'foreground-color) "unspecified-fg"))
  (check (equal (frame-parameter nil 'background-color) "unspecified-bg")))

(define-test initial-frame-faces
  (let ((saved tty-defined-color-alist))
    (unwind-protect
        (tt-with-cells
         16
         (lambda ()
           (setq tty-defined-color-alist nil)
           (internal-make-lisp-face 'tt-for-new-frames)
           (internal-set-lisp-face-attribute 'tt-for-new-frames :foreground "red" t)
           (tty-set-up-initial-frame-faces)
           (check (equal tty-defined-color-alist (tty-color-alist)))
           (check (equal (internal-get-lisp-face-attribute 'tt-for-new-frames :foreground) "red"))))
      (setq tty-defined-color-alist saved)))
  (check-not (frame-set-background-mode (selected-frame))))

(define-test menu-navigation-map
  (dolist (row '(("\C-g" tty-menu-exit) ([escape] tty-menu-exit) ([mouse-movement] tty-menu-mouse-movement)
                 ([right] tty-menu-next-menu) ([left] tty-menu-prev-menu)
                 ([down] tty-menu-next-item) ([up] tty-menu-prev-item)
                 ("\r" tty-menu-select) ([mouse-1] tty-menu-select) ([down-mouse-1] tty-menu-ignore)))
    (check (equal (list (car row) (lookup-key tty-menu-navigation-map (car row))) row))))

(define-test faces-the-display-names
  (dolist (face '(default mode-line-active mode-line-inactive tool-bar fringe header-line scroll-bar border
                  cursor mouse menu vertical-border window-divider window-divider-first-pixel
                  window-divider-last-pixel internal-border child-frame-border tab-bar tab-line
                  escape-glyph glyphless-char trailing-whitespace line-number fill-column-indicator
                  tty-menu-enabled-face tty-menu-disabled-face tty-menu-selected-face))
    (check (internal-lisp-face-p face)))
  ;; The menu items are told apart by their look.
  (check-not (internal-lisp-face-equal-p 'tty-menu-enabled-face 'tty-menu-disabled-face t))
  (check-not (internal-lisp-face-equal-p 'tty-menu-enabled-face 'tty-menu-selected-face t)))

;;; tty_test.ol ends here
