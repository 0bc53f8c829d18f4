;; x11: --dpi 96
;;; xterm_glyphs_test.ol --- text on an X frame as the screen shows it  -*- lexical-binding: t -*-

;; Each test lays some text out on the frame of the fixture, redisplays,
;; and reads the frame window's pixels back; positions come from the
;; font's metrics.

(load (concat harness-fixtures "xterm-glyphs.ol") nil t)

(define-test xterm-glyphs-text-sits-on-the-baseline
  ;; "H" has no descender: its ink ends on the row above the baseline.
  (xg-show "HH")
  (let ((shot (xg-shot)))
    (check (= (xg-ink-bottom shot 0 (* 2 xg-column) 0 xg-height) (1- xg-ascent)))
    (check (> (xg-count shot 0 0 xg-column xg-height #'xg-dark-p) 10))
    (check (= (xg-count shot 0 xg-height (* 4 xg-column) (* 2 xg-height) #'xg-dark-p) 0)))
  ;; A larger face in the row lowers the baseline of both.
  (xg-show "H" (propertize "H" 'face '(:height 2.0)) "\nH")
  (let* ((big (font-info (font-at 2)))
         (ascent (aref big 8))
         (row-height (+ ascent (max xg-descent (aref big 9))))
         (shot (xg-shot)))
    (check (= (xg-ink-bottom shot 0 xg-column 0 row-height) (1- ascent)))
    (check (= (xg-ink-bottom shot xg-column (+ xg-column (aref big 7)) 0 row-height) (1- ascent)))
    ;; The next row starts below the taller one.
    (check (= (xg-ink-bottom shot 0 xg-column row-height (+ row-height xg-height)) (+ row-height xg-ascent -1)))))

(define-test xterm-glyphs-backgrounds
  (xg-show "ab" (propertize "cd" 'face '(:background "yellow")) (propertize "E" 'face '(:height 2.0))
           "\n" (propertize "xy\n" 'face '(:background "#00ff00" :extend t)) "z")
  (let* ((shot (xg-shot))
         (big (font-info (font-at 5)))
         (row-height (+ (aref big 8) (max xg-descent (aref big 9))))
         (yellow #xffff00))
    ;; In the taller row the face's background fills the whole row height,
    ;; above and below the small font's ascent and descent.
    (check (= (xg-count shot (* 2 xg-column) 1 (* 4 xg-column) 2 yellow) (* 2 xg-column)))
    (check (= (xg-count shot (* 2 xg-column) (1- row-height) (* 4 xg-column) row-height yellow) (* 2 xg-column)))
    (check (= (xg-count shot 0 0 (* 2 xg-column) row-height yellow) 0))
    ;; An extended face reaches the window's right edge; the next row does not.
    (let ((y (+ row-height 2)) (right (1- (aref shot 0))))
      (check (= (xg-pixel shot right y) #x00ff00))
      (check (= (xg-pixel shot (* 10 xg-column) y) #x00ff00))
      (check (= (xg-pixel shot right (+ row-height xg-height 2)) #xffffff)))))

(define-test xterm-glyphs-cursor-colours
  ;; Plain text under the filled box: the frame's cursor GC, the glyph in
  ;; the background colour on the cursor colour.
  (xg-show "M")
  (goto-char 1)
  (set-window-point (frame-selected-window xg-frame) 1)
  (redisplay t)
  (let ((shot (xg-shot)))
    (check (= (xg-pixel shot 0 0) #xff0000))
    (check (= (xg-pixel shot (1- xg-column) (1- xg-height)) #xff0000))
    (check (> (xg-count shot 0 0 xg-column xg-height #xffffff) 10)))
  ;; A face whose background is the cursor colour is drawn inverted: its
  ;; background colour on its foreground colour.
  (xg-show (propertize "M" 'face '(:foreground "blue" :background "red")))
  (goto-char 1)
  (set-window-point (frame-selected-window xg-frame) 1)
  (redisplay t)
  (let ((shot (xg-shot)))
    (check (= (xg-pixel shot 0 0) #x0000ff))
    (check (> (xg-count shot 0 0 xg-column xg-height #xff0000) 10))
    (check (= (xg-count shot 0 0 xg-column xg-height #xffffff) 0)))
  ;; Any other face: its background on the cursor colour.
  (xg-show (propertize "M" 'face '(:foreground "blue" :background "yellow")))
  (goto-char 1)
  (set-window-point (frame-selected-window xg-frame) 1)
  (redisplay t)
  (let ((shot (xg-shot)))
    (check (= (xg-pixel shot 0 0) #xff0000))
    (check (> (xg-count shot 0 0 xg-column xg-height #xffff00) 10))))

(define-test xterm-glyphs-glyphless-characters-by-method
  (let ((table (make-char-table 'glyphless-char-display nil)))
    (set-char-table-extra-slot table 0 'empty-box)
    (set-char-table-range table #xe000 'thin-space)
    (set-char-table-range table #xe001 'empty-box)
    (set-char-table-range table #xe002 '("AB" . "?"))
    (set-char-table-range table #xe003 'hex-code)
    (set-char-table-range table #xf0000 'hex-code)
    (setq glyphless-char-display table)
    (xg-show "a" (string #xe000) "a" (string #xe001) "a" (string #xe002) "a" (string #xe003) "a" (string #xf0000) "a")
    (let ((shot (xg-shot))
          (y0 0) (y1 xg-height))
      ;; The glyph of position POS: its width, its ink, the ink inside its
      ;; box's upper and lower halves, and whether its left edge is inked.
      (let* ((cell (lambda (pos)
                     (let* ((x (xg-x pos)) (next (xg-x (1+ pos)))
                            (rows (xg-rows shot x next y0 y1 #'xg-dark-p))
                            (top (if rows (apply #'min rows) y0)) (bottom (if rows (apply #'max rows) y0))
                            (middle (/ (+ top bottom) 2)))
                       (list (- next x)
                             (xg-count shot x y0 next y1 #'xg-dark-p)
                             (xg-count shot (+ x 2) (+ top 2) (- next 2) middle #'xg-dark-p)
                             (xg-count shot (+ x 2) middle (- next 2) (- bottom 1) #'xg-dark-p)
                             (and rows (xg-dark-p (xg-pixel shot x middle)))))))
             (thin (funcall cell 2)) (box (funcall cell 4)) (acronym (funcall cell 6))
             (hex4 (funcall cell 8)) (hex6 (funcall cell 10)))
        ;; A thin space draws nothing at all.
        (check (= (nth 1 thin) 0))
        ;; An empty box: the outline only.
        (check (nth 4 box))
        (check (= (+ (nth 2 box) (nth 3 box)) 0))
        ;; Text inside the box: an acronym on one line, hex digits on two.
        (check (nth 4 acronym))
        (check (> (+ (nth 2 acronym) (nth 3 acronym)) 0))
        (check (and (nth 4 hex4) (> (nth 2 hex4) 0) (> (nth 3 hex4) 0)))
        (check (and (nth 4 hex6) (> (nth 2 hex6) 0) (> (nth 3 hex6) 0)))
        ;; Six digits above U+FFFF, four below: three and two per line.
        (check (> (car hex6) (car hex4)))))
    (setq glyphless-char-display (make-char-table 'glyphless-char-display nil))
    (set-char-table-extra-slot glyphless-char-display 0 'empty-box)))

(define-test xterm-glyphs-stretch-and-the-stretch-cursor
  (let ((stretch (propertize " " 'display '(space :width 5) 'face '(:background "yellow"))))
    (xg-show "a" stretch "b")
    (let ((shot (xg-shot)) (x (* 1 xg-column)) (y (/ xg-height 2)))
      (check (= (xg-count shot x y (+ x (* 5 xg-column)) (1+ y) #xffff00) (* 5 xg-column)))
      (check (= (xg-pixel shot (1- x) y) #xffffff)))
    ;; The cursor on the stretch covers one column, unless `x-stretch-cursor'.
    (dolist (case (list (cons nil 1) (cons t 5)))
      (setq x-stretch-cursor (car case))
      (set-window-point (frame-selected-window xg-frame) 2)
      (redraw-frame xg-frame)
      (redisplay t)
      (let ((shot (xg-shot)) (x xg-column) (y (/ xg-height 2)) (cols (cdr case)))
        (check (= (xg-count shot x y (+ x (* 5 xg-column)) (1+ y) #xff0000) (* cols xg-column)))
        (check (= (xg-count shot x y (+ x (* 5 xg-column)) (1+ y) #xffff00) (* (- 5 cols) xg-column)))))
    (setq x-stretch-cursor nil)))

(define-test xterm-glyphs-italic-overhang-reaches-two-strings
  ;; Two one-pixel stretches and an "i" follow an italic "f" whose top
  ;; overhangs them: their backgrounds are drawn first, so its ink stays on
  ;; top of them all.
  (xg-show (propertize "f" 'face '(:family "DejaVu Serif" :slant italic :height 3.0))
           (propertize " " 'display '(space :width (1)) 'face '(:background "#00ff00"))
           (propertize " " 'display '(space :width (1)) 'face '(:background "#00ffff"))
           (propertize "i" 'face '(:background "yellow")))
  (let* ((shot (xg-shot)) (x (xg-x 2)) (bottom (+ (aref (font-info (font-at 1)) 8) 2)))
    (check (= (xg-x 3) (1+ x)))
    (check (> (xg-count shot x 0 (1+ x) bottom #'xg-dark-p) 0))
    (check (> (xg-count shot (1+ x) 0 (+ x 2) bottom #'xg-dark-p) 0))
    (check (> (xg-count shot x 0 (1+ x) bottom #x00ff00) 0))
    (check (> (xg-count shot (1+ x) 0 (+ x 2) bottom #x00ffff) 0))
    (check (> (xg-count shot (+ x 2) 0 (+ x 3) bottom #'xg-dark-p) 0))
    (check (> (xg-count shot (+ x 2) 0 (+ x 3) bottom #xffff00) 0))))

(define-test xterm-glyphs-underline-kinds
  ;; Sixteen pixels: ascent 15, descent 4, underline 1 thick 1 below the
  ;; baseline by the font's properties.
  (let ((width (* 8 xg-column)) (base xg-ascent))
    (dolist (case (list (list 'line (list (1+ base)) 0)
                        (list 'double-line (list (1- base) (1+ base)) 0)
                        (list 'wave (list base (+ base 1) (+ base 2)) 4)
                        (list 'dots (list (1+ base)) 2)
                        (list 'dashes (list (1+ base)) 6)))
      (xg-show (propertize "        " 'face (list :underline (list :color "blue" :style (car case)))) "\n")
      (let ((shot (xg-shot)) (period (nth 2 case)))
        (check (equal (list (car case) (xg-rows shot 0 width 0 xg-height #x0000ff)) (list (car case) (nth 1 case))))
        (if (> period 0)
            (let ((y (car (nth 1 case))))
              ;; One period, and not half of one: dashes are 3 thick, dots 1.
              (check (xg-periodic-p shot 0 width y period))
              (check-not (xg-periodic-p shot 0 width y (/ period 2)))
              (check (<= (abs (- (xg-count shot 0 y width (1+ y) #x0000ff)
                                 (if (eq (car case) 'wave) (/ width 4) (/ width 2))))
                         1))))))))

(define-test xterm-glyphs-underline-positions
  (let ((width (* 4 xg-column)) (base xg-ascent) (text (propertize "    " 'face '(:underline "blue"))))
    ;; (LOCALS ROWS): the buffer's settings and the rows underlined.  The
    ;; font puts its underline on the baseline's next row, which the
    ;; minimum offset of 1 moves one down; without the font's properties
    ;; the line is half the descent down.
    (dolist (case (list (list nil (list (1+ base)))
                        (list '((underline-minimum-offset . -4)) (list base))
                        (list '((x-use-underline-position-properties)) (list (+ base 2)))
                        (list '((underline-minimum-offset . 3)) (list (+ base 3)))))
      (setq xg-locals (car case))
      (xg-show text "\n")
      (check (equal (list (car case) (xg-rows (xg-shot) 0 width 0 xg-height #x0000ff)) case)))
    ;; In a row made taller by a larger face: at the descent line the
    ;; underline is the row's last line; else it keeps to the baseline.
    (let* ((big (propertize "E" 'face '(:height 2.0)))
           (tall (lambda ()
                   (xg-show text big "\n")
                   (let ((info (font-info (font-at 5))))
                     (list (aref info 8) (+ (aref info 8) (max xg-descent (aref info 9))))))))
      (let ((metrics (funcall tall)))
        (check (equal (xg-rows (xg-shot) 0 width 0 (nth 1 metrics) #x0000ff) (list (1+ (car metrics))))))
      (setq xg-locals '((x-underline-at-descent-line . t)))
      (let ((metrics (funcall tall)))
        (check (equal (xg-rows (xg-shot) 0 width 0 (nth 1 metrics) #x0000ff) (list (1- (nth 1 metrics))))))
      (setq xg-locals '((underline-minimum-offset . 3)))
      (let ((metrics (funcall tall)))
        (check (equal (xg-rows (xg-shot) 0 width 0 (nth 1 metrics) #x0000ff) (list (+ (car metrics) 3))))))
    ;; Forty-eight pixels: a line 2 thick below the baseline; pushed to the
    ;; row's bottom it keeps only the row's last line.
    (let* ((thick (propertize "    " 'face '(:underline "blue" :height 3.0)))
           (rows (lambda ()
                   (xg-show thick "\n")
                   (let* ((info (font-info (font-at 1))) (height (+ (aref info 8) (aref info 9))))
                     (list (aref info 8) height (xg-rows (xg-shot) 0 width 0 height #x0000ff))))))
      (let ((r (funcall rows)))
        (check (= (length (nth 2 r)) 2))
        (check (= (nth 1 (nth 2 r)) (1+ (car (nth 2 r)))))
        (check (>= (car (nth 2 r)) (1+ (car r)))))
      (setq xg-locals '((underline-minimum-offset . 100)))
      (let ((r (funcall rows)))
        (check (equal (nth 2 r) (list (1- (nth 1 r)))))))))

(define-test xterm-glyphs-overline-and-strike-through
  (let ((width (* 4 xg-column)) (middle (/ (1- xg-height) 2)))
    (xg-show (propertize "    " 'face '(:overline "red")) "\n")
    (check (equal (xg-rows (xg-shot) 0 width 0 xg-height #xff0000) (list 0)))
    (check (= (xg-count (xg-shot) 0 0 width 1 #xff0000) width))
    ;; Through the glyphs' middle, in the text's colour or its own.
    (xg-show (propertize "    " 'face '(:strike-through t)) "\n")
    (check (equal (xg-rows (xg-shot) 0 width 0 xg-height #'xg-dark-p) (list middle)))
    (check (= (xg-count (xg-shot) 0 middle width (1+ middle) #x000000) width))
    (xg-show (propertize "    " 'face '(:strike-through "red")) "\n")
    (check (equal (xg-rows (xg-shot) 0 width 0 xg-height #xff0000) (list middle)))
    (check (= (xg-count (xg-shot) 0 middle width (1+ middle) #xff0000) width))))

(define-test xterm-glyphs-overstrike
  ;; A bold face in a family without a bold font draws its text twice, the
  ;; second time one pixel to the right: the stem of "l" (its columns of
  ;; eight or more dark pixels) gets one column wider.
  (let ((family "DejaVu Math TeX Gyre"))
    (xg-show (propertize "l" 'face (list :family family)) (propertize "l" 'face (list :family family :weight 'bold)))
    (let* ((shot (xg-shot)) (start (xg-x 2)) (end (xg-x 3))
           (columns (lambda (x0 x1)
                      (let ((x x0) (found nil))
                        (while (< x x1)
                          (if (>= (xg-count shot x 0 (1+ x) xg-height #'xg-dark-p) 8) (setq found (cons (- x x0) found)))
                          (setq x (1+ x)))
                        (nreverse found))))
           (plain (funcall columns 0 start))
           (struck (funcall columns start end)))
      (check (= start (- end start)))
      (check plain)
      (check (equal struck (let ((both nil) (tail plain))
                             (while tail
                               (if (not (memq (car tail) both)) (setq both (cons (car tail) both)))
                               (if (not (memq (1+ (car tail)) both)) (setq both (cons (1+ (car tail)) both)))
                               (setq tail (cdr tail)))
                             (sort both #'<)))))))
