;;; faces_test.ol --- the faces the display names, and their looks on each kind of display  -*- lexical-binding: t -*-

(define-test every-named-face-exists
  (dolist (face '(default mode-line mode-line-active mode-line-inactive header-line tab-line tab-bar
                  tool-bar region minibuffer-prompt fringe scroll-bar border internal-border
                  child-frame-border vertical-border window-divider window-divider-first-pixel
                  window-divider-last-pixel cursor mouse tooltip menu tty-menu-enabled-face
                  tty-menu-disabled-face tty-menu-selected-face escape-glyph nobreak-space
                  nobreak-hyphen glyphless-char line-number line-number-current-line
                  line-number-major-tick line-number-minor-tick fill-column-indicator
                  trailing-whitespace help-key-binding))
    (check (internal-lisp-face-p face)))
  ;; The mode lines of selected and other windows both take the mode line's look.
  (check (eq (face-attribute 'mode-line-active :inherit t) 'mode-line))
  (check (eq (face-attribute 'mode-line-inactive :inherit t) 'mode-line)))

(define-test looks-by-kind-of-display
  ;; Each row: a face, an attribute, and its value on a terminal with many
  ;; colours, one with 8, one with none, and a window system.  Inverse video
  ;; reads on every terminal; colours only where there are some.
  (dolist (row '((mode-line :inverse-video t t t nil)
                 (mode-line :box unspecified unspecified unspecified (:line-width 1 :style released-button))
                 (region :background "blue" "blue" unspecified "#b5d5ff")
                 (region :inverse-video unspecified unspecified t unspecified)
                 (line-number :foreground "brightblack" unspecified unspecified "grey50")
                 (tty-menu-selected-face :background "red" "red" unspecified unspecified)
                 (tty-menu-selected-face :underline unspecified unspecified t unspecified)
                 (trailing-whitespace :inverse-video unspecified unspecified t unspecified)
                 (minibuffer-prompt :weight bold bold bold normal)))
    (let ((looks (mapcar (lambda (kinds)
                           (plist-get (faces--look (cdr (assq (car row) faces--looks)) kinds) (nth 1 row)))
                         '((t tty color color16) (t tty color) (t tty mono) (t x)))))
      (check (equal (cons (car row) (cons (nth 1 row) looks)) row)))))

(define-test a-frame-takes-its-kind-of-look
  ;; The frame of a batch run has no colours: it takes the look of a
  ;; terminal without them, whatever new frames start from.
  (face-set-after-frame-default (selected-frame))
  (check (eq (face-attribute 'region :inverse-video) t))
  (check (eq (face-attribute 'region :background) 'unspecified))
  (check (equal (face-attribute 'region :background t) "blue"))
  (check (eq (face-attribute 'mode-line-active :inverse-video nil t) t))
  ;; The default fontset falls back on any Unicode font.
  (check (equal (fontset-font t #x5d0) '(nil . "iso10646-1"))))

;;; faces_test.ol ends here
