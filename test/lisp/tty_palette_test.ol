;;; tty_palette_test.ol --- the palettes the shipped colour tables list  -*- lexical-binding: t -*-

(load (concat harness-fixtures "tty-helpers.ol") nil t)

(define-test palettes-by-colour-count
  (dolist (row '((8 8 t) (15 8 t) (16 16 t) (88 16 t) (16777216 16 nil) (2 0 t) (0 0 t)))
    (tt-check-palette row)))

(define-test standard-values
  (dolist (row '(("#fff" (65535 65535 65535)) ("rgb:0/8/f" (0 34952 65535))
                 ("red" (49344 0 0)) ("RED" (49344 0 0)) ("brightred" (65535 0 0))
                 ("color-16" (0 0 0)) ("color-21" (0 0 65535)) ("color-17" (0 0 24415))
                 ("color-232" (2056 2056 2056)) ("color-255" (61166 61166 61166))
                 ("COLOR-21" (0 0 65535)) ("color-016" nil) ("color-256" nil) ("color--1" nil)
                 ("tt-no-such-colour" nil)))
    (check (equal (list (car row) (tty-color-standard-values (car row))) row))))

;;; tty_palette_test.ol ends here
