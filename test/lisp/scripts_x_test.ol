;; x11: --dpi 96
;;; scripts_x_test.ol --- other scripts, marks and the mode line as an X frame shows them  -*- lexical-binding: t -*-

;; The frame's font (DejaVu Sans Mono) has no Hebrew and no emoji; the
;; default fontset falls back on a font that has them (DejaVu Sans).  A
;; character no font has is shown as an empty box, the look these must not
;; have.

(load (concat harness-fixtures "xterm-glyphs.ol") nil t)

(defun sx-pattern (shot x0 x1)
  "The dark pixels of the first text row between X0 and X1 of SHOT, a row
of 0s and 1s per pixel row."
  (let ((rows nil) (y 0))
    (while (< y xg-height)
      (let ((x x0) (row ""))
        (while (< x x1)
          (setq row (concat row (if (xg-dark-p (xg-pixel shot x y)) "1" "0")) x (1+ x)))
        (setq rows (cons row rows)))
      (setq y (1+ y)))
    (nreverse rows)))

(defun sx-glyph (shot pos)
  "The pattern of the glyph of POS, from its x to the next character's."
  (sx-pattern shot (xg-x pos) (xg-x (1+ pos))))

(defun sx-ink (pattern)
  "How many dark pixels PATTERN has."
  (let ((n 0))
    (dolist (row pattern)
      (dotimes (i (length row)) (if (eq (aref row i) ?1) (setq n (1+ n)))))
    n))

(define-test other-scripts-are-drawn-with-glyphs
  ;; Positions: 2 is Hebrew shin, 4 an emoji, 6 a private-use character no
  ;; font has.
  (xg-show "x\u05e9 \U0001F600 \uE000 ")
  (let* ((shot (xg-shot))
         (box (sx-glyph shot 6)))
    (check (> (sx-ink box) 10))
    (dolist (pos '(2 4))
      (let ((font (font-at pos)))
        (check (and font (font-has-char-p font (char-after pos)))))
      (let ((glyph (sx-glyph shot pos)))
        (check (> (sx-ink glyph) 10))
        (check (not (equal glyph box)))))))

(define-test marks-are-drawn-over-their-base
  ;; e and a combining acute take one column, the acute's ink above the e
  ;; and within its column; the x after them starts one column on, drawn
  ;; as it is after a plain e.
  (xg-show "ex")
  (let* ((plain (xg-shot))
         (e-top (nth 1 (xg-bounds plain 0 0 xg-column xg-height #'xg-dark-p))))
    (xg-show "e\u0301x")
    (let ((marked (xg-shot)))
      (check (= (xg-x 3) xg-column))
      (check (xg-bounds marked 0 0 xg-column e-top #'xg-dark-p))
      (check-not (xg-bounds marked xg-column 0 (* 2 xg-column) e-top #'xg-dark-p))
      (check (equal (sx-pattern marked xg-column (* 2 xg-column))
                    (sx-pattern plain xg-column (* 2 xg-column)))))))

(define-test the-mode-line-is-raised
  ;; A window system's look: a grey mode line with a lighter top edge and a
  ;; darker bottom one.
  (face-set-after-frame-default xg-frame)
  (xg-show "text")
  (let* ((shot (xg-shot))
         (w (frame-selected-window xg-frame))
         (top (- (window-pixel-height w) (window-mode-line-height w)))
         (bottom (1- (window-pixel-height w)))
         (x (- (aref shot 0) 3)))
    (check (= (xg-pixel shot x (+ top 3)) #xbfbfbf))
    (check (> (xg-brightness (xg-pixel shot x top)) (xg-brightness #xbfbfbf)))
    (check (< (xg-brightness (xg-pixel shot x bottom)) (xg-brightness #xbfbfbf)))))

;;; scripts_x_test.ol ends here
