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

;; What a frame's faces hold after its set-up, as the looks give them
;; worked out afresh for its kinds (the path without the kept looks).
(defun faces-test--differences (frame kinds)
  "Each (FACE ATTRIBUTE WANT HAVE) where FRAME's faces differ from the look of KINDS."
  (let ((differences nil))
    (dolist (entry faces--looks)
      (let ((look (faces--look (cdr entry) kinds)))
        (while look
          (let ((want (car (cdr look)))
                (have (internal-get-lisp-face-attribute (car entry) (car look) frame)))
            (unless (or (equal want have)
                        ;; For new frames only what a look specifies is stored.
                        (and (eq frame t) (eq want 'unspecified)))
              (push (list (car entry) (car look) want have) differences)))
          (setq look (cdr (cdr look))))))
    differences))

;; The definitions for new frames, to be put back as they were.
(defun faces-test--new-frame-faces ()
  (let ((saved nil))
    (maphash (lambda (face entry) (push (cons (cdr entry) (copy-sequence (cdr entry))) saved))
             face--new-frame-defaults)
    saved))

(defun faces-test--restore-new-frame-faces (saved)
  (dolist (pair saved)
    (dotimes (i (length (cdr pair))) (aset (car pair) i (aref (cdr pair) i)))))

(define-test kept-looks-equal-looks-made-afresh
  ;; The selected frame after start-up, whose looks came with the dump; new
  ;; frames after being given a window system's look, then a terminal's.
  (check-not (faces-test--differences (selected-frame) (faces--frame-kinds (selected-frame))))
  (let ((saved (faces-test--new-frame-faces)))
    (unwind-protect
        (progn
          (faces--apply-looks t '(t x))
          (check-not (faces-test--differences t '(t x)))
          ;; What a terminal's look leaves unspecified (a background) stays as
          ;; the window system's look left it.
          (faces--apply-looks t '(t tty mono))
          (check (eq (face-attribute 'region :inverse-video t) t))
          (check (equal (face-attribute 'region :background t) "#b5d5ff")))
      (faces-test--restore-new-frame-faces saved)))
  ;; Kinds no display has are worked out when first asked for.
  (check (equal (car (faces--kind-looks '(t color)))
                (car (faces--kind-looks '(t color))))))

(define-test kept-looks-follow-the-table
  ;; A table of looks put in place of the shipped one is what frames get,
  ;; not the looks kept from before (kept again as they were afterwards).
  (internal-make-lisp-face 'faces-test-face)
  (let ((faces--looks '((faces-test-face (t :weight bold) (mono :underline t))))
        (faces--kind-looks faces--kind-looks))
    (faces--apply-looks (selected-frame) '(t tty mono))
    (check (eq (face-attribute 'faces-test-face :weight) 'bold))
    (check (eq (face-attribute 'faces-test-face :underline) t))
    (faces--apply-looks (selected-frame) '(t tty color))
    (check (eq (face-attribute 'faces-test-face :underline) 'unspecified)))
  ;; Back to the shipped table: its faces, not the test face, are set up.
  (faces--apply-looks (selected-frame) '(t tty mono))
  (check (eq (face-attribute 'faces-test-face :weight) 'bold))
  (check (eq (face-attribute 'region :inverse-video) t)))

(define-test a-refused-attribute-leaves-the-rest-stored
  ;; The second face's weight is refused: it keeps its value, and the
  ;; attributes before and after it are stored all the same.
  (internal-make-lisp-face 'faces-test-before)
  (internal-make-lisp-face 'faces-test-refused)
  (internal-set-lisp-face-attribute 'faces-test-refused :weight 'light (selected-frame))
  (let ((faces--looks '((faces-test-before (t :underline t))
                        (faces-test-refused (t :inverse-video t :weight no-such-weight :extend t)))))
    (faces--apply-looks (selected-frame) '(t tty mono)))
  (check (eq (face-attribute 'faces-test-before :underline) t))
  (check (eq (face-attribute 'faces-test-refused :inverse-video) t))
  (check (eq (face-attribute 'faces-test-refused :weight) 'light))
  (check (eq (face-attribute 'faces-test-refused :extend) t)))

;;; faces_test.ol ends here
