;;; faces.ol --- the faces the display code names, and how each kind of display shows them  -*- lexical-binding: t -*-

;; Every face the display code realizes by id or names is made here, with
;; a look for each kind of display: text terminals with colours (8, or 16
;; and more), terminals without colours, and window systems.  A new frame
;; takes the faces defined for new frames, then the look of its kind.

;; Each face with its looks: (FACE . CLAUSES), each clause (KIND . ATTRIBUTES),
;; applied in order to a frame of that kind, later clauses winning.  KIND is
;; t (every frame), `tty' (a text terminal), `color' (a terminal with 8
;; colours or more), `color16' (16 or more), `mono' (a terminal without
;; colours) or `x' (a window system).  An attribute a clause gives for some
;; kind is `unspecified' on frames of the kinds no clause gives it for.
(defconst faces--looks
  '((default)
    (mode-line (t :inverse-video t)
               (x :inverse-video nil :background "grey75" :foreground "black"
                  :box (:line-width 1 :style released-button)))
    (mode-line-active (t :inherit mode-line))
    (mode-line-inactive (t :inherit mode-line)
                        (x :background "grey90" :foreground "grey20" :weight light
                           :box (:line-width 1 :color "grey75")))
    (header-line (t :inherit mode-line)
                 (x :background "grey90" :foreground "grey20" :box nil))
    (tab-line (t :inherit header-line))
    (tab-bar (t :inverse-video t)
             (x :inverse-video nil :background "grey85" :foreground "black"))
    (tool-bar (x :background "grey75" :foreground "black"
                 :box (:line-width 1 :style released-button)))
    (region (color :background "blue" :foreground "white")
            (mono :inverse-video t)
            (x :background "#b5d5ff"))
    (minibuffer-prompt (t :weight bold)
                       (x :weight normal :foreground "medium blue"))
    (fringe (x :background "grey95"))
    (scroll-bar)
    (border)
    (internal-border)
    (child-frame-border (x :background "grey50"))
    (vertical-border (tty :inherit mode-line-inactive))
    (window-divider (x :foreground "grey60"))
    (window-divider-first-pixel (x :foreground "grey80"))
    (window-divider-last-pixel (x :foreground "grey40"))
    (cursor (x :background "black"))
    (mouse (x :background "black"))
    (tooltip (t :inverse-video t)
             (x :inverse-video nil :background "lightyellow" :foreground "black"))
    (menu (tty :inverse-video t))
    (tty-menu-enabled-face (color :foreground "yellow" :background "blue" :weight bold)
                           (mono :inverse-video t :weight bold))
    (tty-menu-disabled-face (color :foreground "white" :background "blue")
                            (mono :inverse-video t))
    (tty-menu-selected-face (color :background "red")
                            (mono :underline t :weight bold))
    (escape-glyph (color :foreground "red")
                  (mono :weight bold)
                  (x :foreground "brown"))
    (nobreak-space (t :inherit escape-glyph :underline t))
    (nobreak-hyphen (t :inherit escape-glyph))
    (glyphless-char (tty :underline t)
                    (x :height 0.6))
    (line-number (color16 :foreground "brightblack")
                 (x :foreground "grey50"))
    ;; The same attributes, not inherited: the cursor then moves between
    ;; numbered lines without their numbers being drawn again.
    (line-number-current-line (color16 :foreground "brightblack")
                              (x :foreground "grey50"))
    (line-number-major-tick (t :inherit line-number :weight bold))
    (line-number-minor-tick (t :inherit line-number))
    (fill-column-indicator (t :inherit line-number))
    (trailing-whitespace (color :background "red")
                         (mono :inverse-video t)
                         (x :background "red1"))
    (help-key-binding (t :weight bold)
                      (x :weight normal :foreground "DarkBlue" :background "grey96"
                         :box (:line-width 1 :color "grey80"))))
  "The faces the display names, with their looks on each kind of frame.")

(defun faces--frame-kinds (frame)
  "The kinds of display FRAME is, as `faces--looks' names them."
  (if (memq (framep frame) '(x w32 ns pgtk haiku android))
      '(t x)
    (let ((colors (tty-display-color-cells frame)))
      (cond ((>= colors 16) '(t tty color color16))
            ((>= colors 8) '(t tty color))
            (t '(t tty mono))))))

(defun faces--look (clauses kinds)
  "The attribute plist CLAUSES give a frame of KINDS: every attribute any
clause names, `unspecified' unless a clause for one of KINDS gives it."
  (let ((look nil))
    (dolist (clause clauses)
      (let ((attrs (cdr clause)))
        (while attrs
          (unless (plist-member look (car attrs))
            (setq look (plist-put look (car attrs) 'unspecified)))
          (when (memq (car clause) kinds)
            (setq look (plist-put look (car attrs) (car (cdr attrs)))))
          (setq attrs (cdr (cdr attrs))))))
    look))

;; The looks depend on nothing but `faces--looks' and the kinds, so each
;; kind's are worked out once (those of the usual kinds in the dump): every
;; frame made, the first one at each start, then only stores them.
(defvar faces--kind-looks nil
  "(LOOKS . ALIST): for each list of kinds, what `faces--kind-looks' made from LOOKS.")

(defun faces--kind-looks (kinds)
  "The look of KINDS as arguments (FACE ATTRIBUTE VALUE ...) to store: a cons
of those for a frame and those for new frames, which leave out `unspecified'."
  (unless (eq (car faces--kind-looks) faces--looks)
    (setq faces--kind-looks (list faces--looks)))
  (or (cdr (assoc kinds (cdr faces--kind-looks)))
      ;; Each triple is pushed element by element, so one reversal at the
      ;; end puts both lists in the order gathered.
      (let ((for-frame nil) (for-new nil))
        (dolist (entry faces--looks)
          (let ((face (car entry)) (look (faces--look (cdr entry) kinds)))
            (while look
              (let ((attribute (car look)) (value (car (cdr look))))
                (setq for-frame (cons value (cons attribute (cons face for-frame))))
                (unless (eq value 'unspecified)
                  (setq for-new (cons value (cons attribute (cons face for-new))))))
              (setq look (cdr (cdr look))))))
        (let ((made (cons (nreverse for-frame) (nreverse for-new))))
          (setcdr faces--kind-looks (cons (cons kinds made) (cdr faces--kind-looks)))
          made))))

(defun faces--store-looks (frame args careful)
  "Store on FRAME each (FACE ATTRIBUTE VALUE) of ARGS, a flat list.
CAREFUL: an attribute refused is left as it was and the rest go on."
  (while args
    (if careful
        (condition-case nil
            (internal-set-lisp-face-attribute (car args) (nth 1 args) (nth 2 args) frame)
          (error nil))
      (internal-set-lisp-face-attribute (car args) (nth 1 args) (nth 2 args) frame))
    (setq args (nthcdr 3 args))))

(defun faces--apply-looks (frame kinds)
  "Give every face of `faces--looks' on FRAME (t: for new frames) the look of KINDS.
For new frames only what the look specifies is stored."
  (let* ((made (faces--kind-looks kinds))
         (args (if (eq frame t) (cdr made) (car made))))
    ;; A colour a terminal cannot show leaves the attribute as it was.  That
    ;; is rare: all go in one pass, and only a refusal makes a careful one,
    ;; which stores again what the first stored, to no further effect.
    (condition-case nil
        (faces--store-looks frame args nil)
      (error (faces--store-looks frame args t)))))

(defun face-set-after-frame-default (frame &optional _parameters)
  "Give FRAME every face defined for new frames, then the look of its kind of display."
  (maphash (lambda (face _entry) (internal-merge-in-global-face face frame))
           face--new-frame-defaults)
  (faces--apply-looks frame (faces--frame-kinds frame)))

(defun face-attribute (face attribute &optional frame inherit)
  "The value of ATTRIBUTE of FACE on FRAME (nil the selected frame, t the
defaults for new frames).  With INHERIT non-nil, an unspecified value is
looked for in the faces FACE inherits from, then in `default'."
  (let ((value (internal-get-lisp-face-attribute face attribute frame)))
    (when (and inherit (eq value 'unspecified) (not (eq face 'default)))
      (let ((parents (internal-get-lisp-face-attribute face :inherit frame)))
        (dolist (parent (if (listp parents) parents (list parents)))
          (when (and (eq value 'unspecified) (symbolp parent) (not (eq parent 'unspecified))
                     (internal-lisp-face-p parent frame))
            (setq value (face-attribute parent attribute frame t)))))
      (when (eq value 'unspecified)
        (setq value (internal-get-lisp-face-attribute 'default attribute frame))))
    value))

(dolist (entry faces--looks) (internal-make-lisp-face (car entry)))
;; New frames start from a terminal's look with colours; each frame then
;; gets its own kind's.
(faces--apply-looks t '(t tty color))
(if dump-mode
    (dolist (kinds '((t tty color color16) (t tty color) (t tty mono) (t x)))
      (faces--kind-looks kinds)))

;; Where the frame's font lacks a character, the default fontset falls back
;; on any Unicode font that has it (fontconfig finds one for the script).
(setq font-encoding-alist (cons '("iso10646-1$" unicode) font-encoding-alist))
(set-fontset-font t nil (font-spec :registry "iso10646-1") nil 'append)

;;; faces.ol ends here
