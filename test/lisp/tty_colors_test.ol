;;; tty_colors_test.ol --- the shipped colour tables of text terminals  -*- lexical-binding: t -*-

(load (concat harness-fixtures "tty-helpers.ol") nil t)

(defun tt-nearest-distance (rgb colors)
  "The least distance from RGB to an entry of COLORS."
  (let ((best nil))
    (dolist (entry colors)
      (let ((d (color-distance rgb (nthcdr 2 entry))))
        (if (or (null best) (< d best)) (setq best d))))
    best))

(define-test nearest-entries
  (dolist (row '((8 "#ff0000" "#7f7f7f" "rgb:8/4/c" "color-100" "Black")
                 (16 "#102030" "brightcyan")
                 (256 "rgb:8/4/c")))
    (tt-with-cells
     (car row)
     (lambda ()
       (let ((alist (tty-color-alist)) (cells (car row)))
         (dolist (spec (cdr row))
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

;;; tty_colors_test.ol ends here
