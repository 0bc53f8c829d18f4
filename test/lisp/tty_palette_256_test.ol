;;; tty_palette_256_test.ol --- the 256-colour palette of the shipped colour tables  -*- lexical-binding: t -*-

(load (concat harness-fixtures "tty-helpers.ol") nil t)

(define-test palette-of-256
  (tt-check-palette '(256 256 t)))

;;; tty_palette_256_test.ol ends here
