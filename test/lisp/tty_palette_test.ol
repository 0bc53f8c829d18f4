;;; tty_palette_test.ol --- the palettes the shipped colour tables list  -*- lexical-binding: t -*-

(load (concat harness-fixtures "tty-helpers.ol") nil t)

(define-test palettes-by-colour-count
  (dolist (row '((8 8 t) (15 8 t) (16 16 t) (88 16 t) (16777216 16 nil) (2 0 t) (0 0 t)))
    (tt-check-palette row)))

;;; tty_palette_test.ol ends here
