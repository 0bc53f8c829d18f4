;;; faces.ol --- the Lisp the frame code calls by name for faces  -*- lexical-binding: t -*-

;; A new frame takes every face defined for new frames.

(defun face-set-after-frame-default (frame &optional _parameters)
  "Give FRAME every face defined for new frames, with the attributes they specify."
  (maphash (lambda (face _entry) (internal-merge-in-global-face face frame))
           face--new-frame-defaults))

;; The faces the display code names, made plainly: the basic faces every
;; frame realizes by id, those of special glyphs and line numbers, and the
;; faces of text-terminal menus, which need a look to be told apart.
(dolist (face '(default mode-line-active mode-line-inactive tool-bar fringe header-line scroll-bar
                border cursor mouse menu vertical-border window-divider window-divider-first-pixel
                window-divider-last-pixel internal-border child-frame-border tab-bar tab-line
                escape-glyph glyphless-char nobreak-space nobreak-hyphen trailing-whitespace
                line-number line-number-current-line line-number-major-tick line-number-minor-tick
                fill-column-indicator help-key-binding))
  (internal-make-lisp-face face))

(dolist (spec '((tty-menu-enabled-face :foreground "yellow" :background "blue" :weight bold)
                (tty-menu-disabled-face :foreground "white" :background "blue")
                (tty-menu-selected-face :background "red")))
  (let ((attrs (cdr spec)))
    (internal-make-lisp-face (car spec))
    (while attrs
      (internal-set-lisp-face-attribute (car spec) (car attrs) (car (cdr attrs)) t)
      (setq attrs (cdr (cdr attrs))))))

;;; faces.ol ends here
