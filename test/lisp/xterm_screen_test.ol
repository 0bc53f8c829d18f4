;; x11: --dpi 96
;;; xterm_screen_test.ol --- boxes, cursors, images and borders on an X frame  -*- lexical-binding: t -*-

;; Each test sets faces and text up in Lisp, redisplays the frame of the
;; fixture and reads its window's pixels back.

(load (concat harness-fixtures "xterm-glyphs.ol") nil t)
(load (concat harness-fixtures "window-helpers.ol") nil t)

(defun screen-lighter-p (colour) (> (xg-brightness colour) (* 3 128)))
(defun screen-edges (w)
  "W's (LEFT TOP RIGHT BOTTOM) in frame pixels, right and bottom exclusive."
  (list (window-pixel-left w) (window-pixel-top w)
        (+ (window-pixel-left w) (window-pixel-width w)) (+ (window-pixel-top w) (window-pixel-height w))))
(defun screen-darker-p (colour) (< (xg-brightness colour) (* 3 128)))

(define-test xterm-screen-simple-box
  (xg-show "x" (propertize "abc" 'face '(:box (:line-width 1 :color "blue"))) "y")
  (let* ((shot (xg-shot))
         (box (xg-bounds shot 0 0 (* 10 xg-column) (* 2 xg-height) #x0000ff))
         (left (nth 0 box)) (top (nth 1 box)) (right (nth 2 box)) (bottom (nth 3 box)))
    (check (equal (list left top right) (list (xg-x 2) 0 (1- (xg-x 5)))))
    (check (>= bottom (1- xg-height)))
    ;; Four one-pixel sides and nothing blue inside them.
    (check (= (xg-count shot left top (1+ right) (1+ top) #x0000ff) (1+ (- right left))))
    (check (= (xg-count shot left bottom (1+ right) (1+ bottom) #x0000ff) (1+ (- right left))))
    (check (= (xg-count shot left top (1+ left) (1+ bottom) #x0000ff) (1+ (- bottom top))))
    (check (= (xg-count shot right top (1+ right) (1+ bottom) #x0000ff) (1+ (- bottom top))))
    (check (= (xg-count shot (1+ left) (1+ top) right bottom #x0000ff) 0))
    ;; The text beside the box is left alone.
    (check (> (xg-count shot (1+ left) (1+ top) right bottom #'xg-dark-p) 10))))

(define-test xterm-screen-relief-boxes
  ;; (STYLE WIDTH RAISED): sides of width 2 get one dark outline and
  ;; their four corners back in the frame's background; width 1 neither.
  (dolist (case '((released-button 2 t) (pressed-button 2 nil) (released-button 1 t)))
    (xg-show "x" (propertize "abc" 'face (list :box (list :line-width (nth 1 case) :style (car case))
                                                :background "#808080"))
             "y")
    (let* ((shot (xg-shot))
           (width (nth 1 case))
           (left (xg-x 2)) (right (1- (xg-x 5))) (top 0)
           (bottom (apply #'max (xg-rows shot (+ left 4) (+ left 5) 0 (* 2 xg-height)
                                         (lambda (c) (/= c #xffffff)))))
           (mid-x (/ (+ left right) 2)) (mid-y (/ (+ top bottom) 2))
           (top-colour (if (nth 2 case) #'screen-lighter-p #'screen-darker-p))
           (bottom-colour (if (nth 2 case) #'screen-darker-p #'screen-lighter-p))
           (inner (1- width)))
      (check (>= bottom (1- xg-height)))
      ;; Top and left in one colour, bottom and right in the other.
      (check (funcall top-colour (xg-pixel shot mid-x (+ top inner))))
      (check (funcall top-colour (xg-pixel shot (+ left inner) mid-y)))
      (check (funcall bottom-colour (xg-pixel shot mid-x (- bottom inner))))
      (check (funcall bottom-colour (xg-pixel shot (- right inner) mid-y)))
      ;; The face's background inside the relief.
      (check (= (xg-pixel shot (+ left width) (+ top width)) #x808080))
      (if (= width 1)
          (progn
            (check (funcall top-colour (xg-pixel shot left top)))
            (check (funcall bottom-colour (xg-pixel shot right bottom))))
        (dolist (p (list (cons mid-x top) (cons mid-x bottom) (cons left mid-y) (cons right mid-y)))
          (check (screen-darker-p (xg-pixel shot (car p) (cdr p)))))
        (dolist (p (list (cons left top) (cons right top) (cons left bottom) (cons right bottom)))
          (check (= (xg-pixel shot (car p) (cdr p)) #xffffff)))))))

(define-test xterm-screen-box-around-a-run-of-faces
  ;; Two faces in a row share one box: its sides only at the run's ends.
  (let ((box '(:box (:line-width 1 :color "#00ff00"))))
    (xg-show "x" (propertize "ab" 'face (append '(:foreground "red") box))
             (propertize "cd" 'face (append '(:foreground "blue") box)) "y"))
  (let* ((shot (xg-shot))
         (box (xg-bounds shot 0 0 (* 10 xg-column) (* 2 xg-height) #x00ff00))
         (left (nth 0 box)) (right (nth 2 box)) (bottom (nth 3 box))
         (join (xg-x 4)))
    (check (equal (list left (nth 1 box) right) (list (xg-x 2) 0 (1- (xg-x 6)))))
    (check (= (xg-count shot left 0 (1+ right) 1 #x00ff00) (1+ (- right left))))
    (check (= (xg-count shot left 0 (1+ left) (1+ bottom) #x00ff00) (1+ bottom)))
    (check (= (xg-count shot right 0 (1+ right) (1+ bottom) #x00ff00) (1+ bottom)))
    ;; Where the faces meet there is no side.
    (check (= (xg-count shot (- join 2) 1 (+ join 2) bottom #x00ff00) 0))
    (check (> (xg-count shot left 1 join bottom #xff0000) 0))
    (check (> (xg-count shot join 1 right bottom #x0000ff) 0))))

(define-test xterm-screen-cursor-shapes
  ;; The frame never has the focus, so its window shows the cursor that
  ;; `cursor-in-non-selected-windows' gives: t makes a box hollow and a bar
  ;; one pixel thinner.  (CURSOR-TYPE IN-NON-SELECTED SHAPE WIDTH) on the
  ;; "M" of "aMb", in red, the cursor colour.
  (dolist (case '((box t hollow 0) (box hollow hollow 0) ((bar . 4) t bar 3)
                  ((bar . 3) (bar . 3) bar 3) ((hbar . 2) (hbar . 2) hbar 2)))
    (setq xg-locals (list (cons 'cursor-type (nth 0 case)) (cons 'cursor-in-non-selected-windows (nth 1 case))))
    (xg-show "aMb")
    (xg-put-point 2)
    (let* ((shot (xg-shot)) (x (xg-x 2)) (x1 (xg-x 3)) (h xg-height) (red #xff0000) (n (nth 3 case)))
      (check (= (xg-count shot 0 0 x h red) 0))
      (check (= (xg-count shot x1 0 (+ x1 xg-column) h red) 0))
      (cond
       ((eq (nth 2 case) 'hollow)
        (check (= (xg-count shot x 0 x1 1 red) (- x1 x)))
        (check (= (xg-count shot x (1- h) x1 h red) (- x1 x)))
        (check (= (xg-count shot x 0 (1+ x) h red) h))
        (check (= (xg-count shot (1- x1) 0 x1 h red) h))
        (check (= (xg-count shot (1+ x) 1 (1- x1) (1- h) red) 0))
        (check (> (xg-count shot (1+ x) 1 (1- x1) (1- h) #'xg-dark-p) 10)))
       ((eq (nth 2 case) 'bar)
        (check (= (xg-count shot x 0 (+ x n) h red) (* n h)))
        (check (= (xg-count shot (+ x n) 0 x1 h red) 0)))
       (t
        ;; One pixel narrower than the glyph, as the hollow box's outline.
        (check (= (xg-count shot x (- h n) (1- x1) h red) (* n (- x1 x 1))))
        (check (= (xg-count shot x 0 x1 (- h n) red) 0)))))))

(defvar screen-pbm "P1\n6 6\n000000\n011110\n011110\n011110\n011110\n000000\n"
  "A black square in a one-pixel frame of the image's background.")

(define-test xterm-screen-image-relief-and-cursor
  (let ((image (list 'image :type 'pbm :data screen-pbm :relief 2
                     :foreground "black" :background "#808080")))
    (xg-show "a" (propertize " " 'display image) "b")
    (let* ((shot (xg-shot))
           (ink (xg-bounds shot 0 0 (* 6 xg-column) (* 2 xg-height) #'xg-dark-p))
           ;; The image's corner: one pixel out from its black square.
           (ink-ink (xg-bounds shot (xg-x 2) 0 (xg-x 3) (* 2 xg-height) #x000000))
           (left (1- (nth 0 ink-ink))) (top (1- (nth 1 ink-ink)))
           (right (+ left 5)) (bottom (+ top 5)))
      (check ink)
      (check (equal (list (- (nth 2 ink-ink) (nth 0 ink-ink)) (- (nth 3 ink-ink) (nth 1 ink-ink))) '(3 3)))
      (check (= left (+ (xg-x 2) 2)))
      (check (= (xg-pixel shot left top) #x808080))
      ;; Raised: light above and left, dark below and right, the dark
      ;; outline round it all and its corners cleared.
      (check (screen-lighter-p (xg-pixel shot (+ left 2) (1- top))))
      (check (screen-lighter-p (xg-pixel shot (1- left) (+ top 2))))
      (check (screen-darker-p (xg-pixel shot (+ left 2) (1+ bottom))))
      (check (screen-darker-p (xg-pixel shot (1+ right) (+ top 2))))
      (check (screen-darker-p (xg-pixel shot (+ left 2) (- top 2))))
      (check (screen-darker-p (xg-pixel shot (- left 2) (+ top 2))))
      (check (= (xg-pixel shot (- left 2) (- top 2)) #xffffff))
      (check (= (xg-pixel shot (+ right 2) (+ bottom 2)) #xffffff))
      ;; The cursor on an image without a mask: a hollow box round the
      ;; glyph, the image still showing inside it.
      (setq cursor-in-non-selected-windows t)
      (xg-put-point 2)
      (let* ((on (xg-shot))
             (red (xg-bounds on 0 0 (* 6 xg-column) (* 2 xg-height) #xff0000)))
        (check (equal (list (nth 0 red) (nth 2 red)) (list (xg-x 2) (1- (xg-x 3)))))
        (check (<= (nth 1 red) (- top 2)))
        (check (>= (nth 3 red) (+ bottom 2)))
        (check (= (xg-count on (nth 0 red) (nth 1 red) (1+ (nth 0 red)) (1+ (nth 3 red)) #xff0000)
                  (1+ (- (nth 3 red) (nth 1 red)))))
        (check (= (xg-count on (1+ left) (1+ top) right bottom #x000000) 16))
        (check (= (xg-count on (1+ (nth 0 red)) (1+ (nth 1 red)) (nth 2 red) (nth 3 red) #xff0000) 0))))))

(define-test xterm-screen-window-dividers-and-the-vertical-border
  (dolist (face '((window-divider . "#0000ff") (window-divider-first-pixel . "#00ff00")
                  (window-divider-last-pixel . "#ff00ff") (vertical-border . "#ff8000")))
    (internal-set-lisp-face-attribute (car face) :foreground (cdr face) xg-frame))
  (xg-show "text")
  (let* ((left (frame-selected-window xg-frame))
         (right (window-test-split left (/ (window-pixel-width left) 2) 'right))
         (y (/ xg-height 2)))
    (set-window-buffer right (current-buffer))
    ;; No divider: the vertical border, one column in its face's colour.
    (modify-frame-parameters xg-frame '((right-divider-width . 0) (bottom-divider-width . 0)))
    (redraw-frame xg-frame)
    (redisplay t)
    (let* ((shot (xg-shot)) (edge (nth 2 (screen-edges left)))
           (border (xg-bounds shot 0 y (aref shot 0) (1+ y) #xff8000)))
      (check border)
      (check (= (nth 0 border) (nth 2 border)))
      (check (< (abs (- (nth 0 border) edge)) xg-column)))
    ;; (WIDTH COLOURS-ACROSS): three columns in three colours, or two in one.
    (dolist (case '((3 (#x00ff00 #x0000ff #xff00ff)) (2 (#x0000ff #x0000ff))))
      (modify-frame-parameters xg-frame (list (cons 'right-divider-width (car case))))
      (redraw-frame xg-frame)
      (redisplay t)
      (let* ((shot (xg-shot)) (x (nth 2 (screen-edges left))) (colours nil) (i (car case)))
        (while (> i 0)
          (setq i (1- i) colours (cons (xg-pixel shot (- x (car case) (- i)) y) colours)))
        (check (equal colours (nth 1 case)))
        (check (/= (xg-pixel shot (- x (car case) 1) y) (car (nth 1 case))))
        (check (/= (xg-pixel shot x y) (car (reverse (nth 1 case)))))
        ;; The divider runs the window's height, down through its mode line.
        (check (= (xg-count shot (- x (car case)) 0 (1+ (- x (car case)))
                            (nth 3 (screen-edges left)) (car (nth 1 case)))
                  (nth 3 (screen-edges left))))
        (check (= (xg-count shot 0 0 (aref shot 0) (aref shot 1) #xff8000) 0))))
    (modify-frame-parameters xg-frame '((right-divider-width . 0)))
    (delete-window right)))

(define-test xterm-screen-double-buffering-shows-only-whole-frames
  ;; Shots taken from another process while the whole screen is redrawn
  ;; again and again, each time in another colour after clearing the
  ;; frame: every shot shows one colour on every text row.
  (check (x-double-buffered-p xg-frame))
  (let* ((dir (make-temp-name (expand-file-name "xterm-screen" (or temporary-file-directory "/tmp/"))))
         (stop (progn (make-directory dir) (expand-file-name "stop" dir)))
         (colours '("#ff0000" "#00ff00" "#0000ff"))
         (line (make-string 39 ?W))
         (rows (- (window-body-height (frame-selected-window xg-frame)) 1))
         ;; The child works in DIR: it writes shots there until STOP appears.
         (shooter (let ((default-directory (file-name-as-directory dir)))
                    (make-process :name "shooter" :connection-type 'pipe :noquery t
                                  :command (list "sh" "-c"
                                                 (concat "i=0; while [ ! -e stop ]; do import -display \"$1\" "
                                                         "-window \"$2\" -depth 8 ppm:shot-$i.ppm; "
                                                         "i=$((i+1)); done")
                                                 "sh" (frame-parameter xg-frame 'display)
                                                 (frame-parameter xg-frame 'window-id)))))
         ;; Redrawing goes on until the shots are taken, however long the
         ;; shooter takes on a loaded machine (not for a count of redraws).
         (deadline (+ (float-time) 120))
         (n 0))
    (while (and (< (float-time) deadline) (< (length (directory-files dir nil "\\`shot-")) 12))
      (let ((face (list :background (nth (% n 3) colours) :extend t))
            (texts nil) (r 0))
        (while (< r rows) (setq texts (cons (propertize (concat line "\n") 'face face) texts) r (1+ r)))
        (apply #'xg-show texts))
      (setq n (1+ n)))
    (write-region "" nil stop nil 0)
    (while (memq (process-status shooter) (quote (run stop))) (accept-process-output shooter 0.05))
    (let ((states nil) (files (directory-files dir t "\\`shot-.*\\.ppm\\'")))
      (check (>= (length files) 12))
      (dolist (file files)
        (let ((shot (xg-read-shot file)) (row 0) (seen nil))
          (while (< row rows)
            (let ((c (xg-pixel shot (* 39 xg-column) (+ (* row xg-height) (/ xg-height 2)))))
              (unless (member c seen) (setq seen (cons c seen))))
            (setq row (1+ row)))
          (check (= (length seen) 1))
          (unless (member (car seen) states) (setq states (cons (car seen) states)))))
      ;; The shots did fall among the redrawings.
      (check (>= (length states) 2))
      (check (null (delq nil (mapcar (lambda (c) (not (memq c '(#xff0000 #x00ff00 #x0000ff)))) states)))))
    (delete-directory dir t)))
