;;; tty_test.ol --- the initial faces, faces and menu keymap the text-terminal code names  -*- lexical-binding: t -*-

(load (concat harness-fixtures "tty-helpers.ol") nil t)

(define-test colour-names-through-the-frame
  ;; The initial frame's default colours keep their special names.
  (check (equal (frame-parameter nil 'foreground-color) "unspecified-fg"))
  (check (equal (frame-parameter nil 'background-color) "unspecified-bg")))

(define-test initial-frame-faces
  (tt-with-cells
   16
   (lambda ()
     (setq tty-defined-color-alist nil)
     (internal-make-lisp-face 'tt-for-new-frames)
     (internal-set-lisp-face-attribute 'tt-for-new-frames :foreground "red" t)
     (tty-set-up-initial-frame-faces)
     (check (equal tty-defined-color-alist (tty-color-alist)))
     (check (equal (internal-get-lisp-face-attribute 'tt-for-new-frames :foreground) "red"))))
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
