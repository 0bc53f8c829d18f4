;; x11: --dpi 96
;;; xterm_glyphs_test.ol --- text on an X frame as the screen shows it  -*- lexical-binding: t -*-

;; One frame in 16-pixel DejaVu Sans Mono, black on white, with no fringes,
;; border or scroll bars, so that its text area starts at the window's
;; corner.  Each test lays some text out, redisplays, and reads the frame
;; window's pixels back; positions come from the font's metrics.

(if (fboundp 'startup--latin-script) (startup--latin-script))
(x-open-connection (getenv-internal "DISPLAY"))
(setq default-frame-alist nil)

(defvar xg-frame
  (x-create-frame '((name . "glyphs") (font . "DejaVu Sans Mono:pixelsize=16") (width . 40) (height . 8)
                    (foreground-color . "black") (background-color . "white")
                    (left-fringe . 0) (right-fringe . 0) (internal-border-width . 0)
                    (vertical-scroll-bars . nil) (menu-bar-lines . 0) (tool-bar-lines . 0))))
(select-frame xg-frame)
;; Creating a frame applies no cursor colour; setting it afterwards does.
(modify-frame-parameters xg-frame '((cursor-color . "red")))

(defvar xg-info (font-info (face-font 'default)))
(defvar xg-ascent (aref xg-info 8))
(defvar xg-descent (aref xg-info 9))
(defvar xg-height (+ xg-ascent xg-descent))
(defvar xg-column (frame-char-width))
(defvar xg-file (make-temp-name (expand-file-name "xterm-glyphs" temporary-file-directory)))
(setq xg-file (concat xg-file ".ppm"))
(defvar xg-test-dir (file-name-directory (or load-file-name buffer-file-name default-directory)))

(defun xg-show (&rest texts)
  "Show the strings TEXTS in a fresh buffer of the frame's window, point at
its start, and redisplay it all."
  (let ((b (get-buffer-create "*glyphs*")))
    (set-buffer b)
    (erase-buffer)
    (setq cursor-in-non-selected-windows 'box)
    (apply #'insert texts)
    (goto-char (point-max))
    (set-window-buffer (frame-selected-window xg-frame) b)
    (set-window-point (frame-selected-window xg-frame) (point-max))
    (redraw-frame xg-frame)
    (redisplay t)))

(defun xg-shot ()
  "The frame window's pixels as [WIDTH HEIGHT BYTES OFFSET]."
  ;; A round trip: every request made so far has reached the server.
  (x-window-property "WM_NAME" xg-frame)
  (call-process "import" nil nil nil "-display" (frame-parameter xg-frame 'display)
                "-window" (frame-parameter xg-frame 'window-id) "-depth" "8" (concat "ppm:" xg-file))
  (save-current-buffer
    (set-buffer (get-buffer-create " shot"))
    (erase-buffer)
    (set-buffer-multibyte nil)
    (let ((coding-system-for-read 'no-conversion)) (insert-file-contents xg-file))
    (goto-char (point-min))
    (re-search-forward "\\`P6[ \t\n]+\\([0-9]+\\)[ \t\n]+\\([0-9]+\\)[ \t\n]+255[ \t\n]")
    (vector (string-to-number (buffer-substring (match-beginning 1) (match-end 1)))
            (string-to-number (buffer-substring (match-beginning 2) (match-end 2))) (buffer-string)
            (1- (point)))))

(defun xg-pixel (shot x y)
  "The colour at X, Y of SHOT as #xRRGGBB."
  (let ((i (+ (aref shot 3) (* 3 (+ x (* y (aref shot 0))))))
        (s (aref shot 2)))
    (+ (* 65536 (aref s i)) (* 256 (aref s (1+ i))) (aref s (+ i 2)))))

(defun xg-dark-p (colour)
  (< (+ (/ colour 65536) (% (/ colour 256) 256) (% colour 256)) 384))

(defun xg-match-p (pred colour)
  (if (integerp pred) (= colour pred) (funcall pred colour)))

(defun xg-count (shot x0 y0 x1 y1 pred)
  "How many pixels of X0..X1-1, Y0..Y1-1 of SHOT satisfy PRED, a function
of the colour or the colour itself."
  (let ((n 0) (y y0))
    (while (< y y1)
      (let ((x x0))
        (while (< x x1)
          (if (xg-match-p pred (xg-pixel shot x y)) (setq n (1+ n)))
          (setq x (1+ x))))
      (setq y (1+ y)))
    n))

(defun xg-rows (shot x0 x1 y0 y1 pred)
  "The rows of Y0..Y1-1 in which some pixel of X0..X1-1 satisfies PRED."
  (let ((rows nil) (y (1- y1)))
    (while (>= y y0)
      (if (> (xg-count shot x0 y x1 (1+ y) pred) 0) (setq rows (cons y rows)))
      (setq y (1- y)))
    rows))

(defun xg-ink-bottom (shot x0 x1 y0 y1)
  "The lowest row of dark ink in columns X0..X1-1, rows Y0..Y1-1."
  (let ((rows (xg-rows shot x0 x1 y0 y1 #'xg-dark-p))) (and rows (apply #'max rows))))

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
