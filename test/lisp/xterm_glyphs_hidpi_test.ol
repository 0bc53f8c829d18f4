;; x11: --dpi 192
;;; xterm_glyphs_hidpi_test.ol --- wavy underlines on a 192-dot screen  -*- lexical-binding: t -*-

(load (concat harness-fixtures "xterm-glyphs.ol") nil t)

(define-test xterm-glyphs-wave-scales-with-the-resolution
  ;; Twice 96 dots both ways: waves twice as long and high, lines 2 thick,
  ;; from one row under the baseline.  A larger face in the row makes room.
  (let ((width (* 8 xg-column)) (wave (propertize "        " 'face '(:underline (:color "blue" :style wave)))))
    (xg-show wave (propertize "E" 'face '(:height 2.0)) "\n")
    (let* ((shot (xg-shot)) (info (font-info (font-at 9))) (base (aref info 8)))
      (check (equal (xg-rows shot 0 width 0 (+ base (aref info 9)) #x0000ff)
                    (list (+ base 1) (+ base 2) (+ base 3) (+ base 4) (+ base 5) (+ base 6))))
      (check (xg-periodic-p shot 0 width (+ base 3) 8))
      (check-not (xg-periodic-p shot 0 width (+ base 3) 4)))
    ;; A row too low for the wave cuts it at its bottom.
    (xg-show wave "\n")
    (check (equal (xg-rows (xg-shot) 0 width 0 (* 2 xg-height) #x0000ff)
                  (list (+ xg-ascent 1) (+ xg-ascent 2) (+ xg-ascent 3))))))
