;;; tty.ol --- the Lisp the text-terminal code calls by name  -*- lexical-binding: t -*-

;; The colours of text terminals: standard palettes of 8, 16 and 256
;; colours and direct colour, the lookups the face code makes through them,
;; and the set-up of the first frame's faces.

;; The 256-colour palette: 8 normal colours, their 8 bright forms, a
;; 6x6x6 colour cube and 24 grays.  The first 8 and 16 entries are the
;; palettes of terminals with that many colours.
(defconst tty--base-names ["black" "red" "green" "yellow" "blue" "magenta" "cyan" "white"])

(defun tty--cube-level (k)
  "Component, 0-255, of step K (0-5) of the colour cube: even steps above a dark first one."
  (if (= k 0) 0 (+ 55 (* 40 k))))

(defun tty--palette-rgb (index)
  "The 8-bit (R G B) of entry INDEX of the 256-colour palette."
  (cond ((< index 16)
         ;; Bit 0 red, bit 1 green, bit 2 blue; bright colours are full,
         ;; bright black a middle gray.
         (let* ((bits (% index 8))
                (on (if (< index 8) 192 255))
                (off (if (= index 8) 128 0)))
           (list (if (= 0 (logand bits 1)) off on)
                 (if (= 0 (logand bits 2)) off on)
                 (if (= 0 (logand bits 4)) off on))))
        ((< index 232)
         (let ((n (- index 16)))
           (list (tty--cube-level (/ n 36)) (tty--cube-level (% (/ n 6) 6)) (tty--cube-level (% n 6)))))
        (t (let ((v (+ 8 (* 10 (- index 232))))) (list v v v)))))

(defun tty--palette-name (index)
  (cond ((< index 8) (aref tty--base-names index))
        ((< index 16) (concat "bright" (aref tty--base-names (- index 8))))
        (t (format "color-%d" index))))

(defun tty--direct-index (rgb)
  "The direct-colour index of RGB, 16-bit components: 8 bits each, red highest."
  (logior (ash (ash (nth 0 rgb) -8) 16) (ash (ash (nth 1 rgb) -8) 8) (ash (nth 2 rgb) -8)))

(defvar tty--palettes nil
  "The colour alists made so far: (KIND . ALIST), KIND 8, 16, 256 or `direct'.")

(defun tty--palette (kind)
  "The colour alist (NAME INDEX R G B) of palette KIND."
  (or (cdr (assq kind tty--palettes))
      (let ((count (if (eq kind 'direct) 16 kind))
            (index 0)
            (alist nil))
        (while (< index count)
          (let ((rgb (mapcar (lambda (v) (* v 257)) (tty--palette-rgb index))))
            (push (cons (tty--palette-name index)
                        (cons (if (eq kind 'direct) (tty--direct-index rgb) index) rgb))
                  alist))
          (setq index (1+ index)))
        (setq alist (nreverse alist))
        (push (cons kind alist) tty--palettes)
        alist)))

(defun tty--color-kind (frame)
  "Which palette FRAME's terminal has: 8, 16, 256, `direct' or nil for none."
  (let ((cells (tty-display-color-cells frame)))
    (cond ((not (integerp cells)) nil)
          ((>= cells 16777216) 'direct)
          ((>= cells 256) 256)
          ((>= cells 16) 16)
          ((>= cells 8) 8))))

(defun tty-color-alist (&optional frame)
  "The colours of FRAME's terminal, one (NAME INDEX R G B) each; nil when it has none."
  (let ((kind (tty--color-kind frame)))
    (if kind (tty--palette kind))))

(defun tty--numbered-index (name)
  "The palette index of a name \"color-N\" (letter case aside), or nil.
Read without a regexp, so that the face code's lookups keep the match data."
  (and (> (length name) 6)
       (string-equal (downcase (substring name 0 6)) "color-")
       (let* ((digits (substring name 6))
              (n (string-to-number digits)))
         (and (equal (number-to-string n) digits) (<= 0 n 255) n))))

(defun tty-color-standard-values (color)
  "The (R G B), 16-bit components, COLOR names: a numeric spec or a palette name; nil when unknown."
  (or (color-values-from-color-spec color)
      (nthcdr 2 (assoc-string color (tty--palette 16) t))
      (let ((index (tty--numbered-index color)))
        (and index (mapcar (lambda (v) (* v 257)) (tty--palette-rgb index))))))

(defun tty--nearest (rgb colors)
  "The entry of COLORS whose components are nearest RGB."
  (let ((best nil) (best-distance nil))
    (dolist (entry colors)
      (let ((d (color-distance rgb (nthcdr 2 entry))))
        (if (or (null best-distance) (< d best-distance))
            (setq best entry best-distance d))))
    best))

(defun tty-color-desc (color &optional frame)
  "The (NAME INDEX R G B) FRAME's terminal shows for COLOR, or nil.
A name of the terminal's colours gives its entry; another colour the
nearest entry, or on a direct-colour terminal its own index."
  (let ((colors (tty-color-alist frame)))
    (and colors (stringp color) (not (equal color ""))
         (or (assoc-string color colors t)
             (let ((rgb (tty-color-standard-values color)))
               (and rgb
                    (if (eq (tty--color-kind frame) 'direct)
                        (cons color (cons (tty--direct-index rgb) rgb))
                      (tty--nearest rgb colors))))))))

(defun tty-color-by-index (index &optional frame)
  "The (NAME INDEX R G B) of colour INDEX of FRAME's terminal, or nil."
  (and (integerp index) (>= index 0)
       (let ((kind (tty--color-kind frame)))
         (cond ((null kind) nil)
               ;; A palette lists its colours in index order.
               ((not (eq kind 'direct)) (nth index (tty--palette kind)))
               ((let ((found nil))
                  (dolist (entry (tty--palette kind))
                    (if (= (nth 1 entry) index) (setq found entry)))
                  found))
               ((< index 16777216)
                (let ((r (ash index -16)) (g (logand (ash index -8) 255)) (b (logand index 255)))
                  (list (format "#%02x%02x%02x" r g b) index (* r 257) (* g 257) (* b 257))))))))

(defun frame-set-background-mode (_frame &optional _keep-face-specs)
  "Note whether FRAME's background is light or dark; nothing reads it yet."
  nil)

(defun tty-set-up-initial-frame-faces ()
  "Set up the selected frame's faces for the colours of its terminal."
  (let ((frame (selected-frame)))
    (setq tty-defined-color-alist (tty-color-alist frame))
    (frame-set-background-mode frame)
    (face-set-after-frame-default frame)))

;; The palettes go into the dump made, so that no session spends time on them.
(if dump-mode (dolist (kind '(8 16 256 direct)) (tty--palette kind)))

;;; tty.ol ends here
