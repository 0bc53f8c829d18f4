;; x11: --dpi 96
;;; xdisp_x_test.ol --- layout and redisplay as an X frame shows them  -*- lexical-binding: t -*-

;; Image prefixes and sizes, box edges of strings and visual motion at the
;; end of reversed text on the frame of the glyph fixture, read back from
;; its screenshots; last, that frame taken off the screen and put back on
;; it behind the editor's back.

(load (concat harness-fixtures "xterm-glyphs.ol") nil t)

(defvar xdx-square
  (list 'image :type 'pbm :data (concat "P1\n8 8\n" (apply #'concat (make-list 64 "1")))
        :foreground "#ff0000" :background "#ff0000")
  "A red square of 8 x 8 pixels.")

(defun xdx-red-p (colour) (= colour #xff0000))

(defun xdx-line-y (pos)
  "The y of the screen line of POS."
  (cdr (nth 2 (posn-at-point pos))))

(defun xdx-second-line-start ()
  "Where the second screen line of the frame's window starts, as drawn."
  (let ((pos (point-min)))
    (while (and (< pos (point-max)) (= (xdx-line-y pos) 0)) (setq pos (1+ pos)))
    pos))

(define-test xdisp-x-image-prefixes
  ;; The image takes its width at the start of each first line, or of each
  ;; continuation line, and shows there; the other lines have none.
  (dolist (case (list (list 'line-prefix "ab\ncd") (list 'wrap-prefix (make-string 50 ?w))))
    (setq xg-locals (list (cons (car case) xdx-square)))
    (xg-show (nth 1 case))
    (let* ((shot (xg-shot))
           (second (xdx-second-line-start))
           (x-of-first (if (eq (car case) 'line-prefix) 8 0)))
      (check (equal (list (car case) (xg-x 1) (xg-x second)) (list (car case) x-of-first 8)))
      (check (= (xg-count shot 0 0 8 xg-height #'xdx-red-p) (if (eq (car case) 'line-prefix) 64 0)))
      (let ((y (xdx-line-y second)))
        (check (= (xg-count shot 0 y 8 (+ y xg-height) #'xdx-red-p) 64))))))

(define-test xdisp-x-image-sizes-in-stretches
  ;; (space :width IMAGE) is as wide as the image.
  (xg-show "a" (propertize " " 'display (list 'space :width xdx-square)) "b")
  (check (= (- (xg-x 3) (xg-x 2)) 8)))

(define-test xdisp-x-a-boxed-string-closes-its-box
  ;; "x", a boxed display string "S", then plain "ab": the box's right side
  ;; is drawn and b stands past it.
  (xg-show "x" (propertize "Y" 'display (propertize "S" 'face '(:box (:line-width 3 :color "#0000ff")))) "ab")
  (let* ((shot (xg-shot))
         (box (xg-bounds shot 0 0 (* 6 xg-column) xg-height #x0000ff))
         (right (nth 2 box)))
    (check (= (xg-x 4) (+ (* 3 xg-column) 6)))
    (check (equal (list (nth 0 box) right) (list xg-column (+ xg-column xg-column 5))))
    ;; Three columns of blue down the right side.
    (check (>= (xg-count shot (- right 2) 0 (1+ right) xg-height #x0000ff) (* 3 (- xg-height 6))))))

(define-test xdisp-x-moving-left-at-the-end-of-reversed-text
  ;; Point at the end, left of the text: left is onward, past the end.
  (let ((redisplay--inhibit-bidi nil))
    (dolist (text '("abc" "abc\n"))
      (setq xg-locals '((bidi-display-reordering . t) (bidi-paragraph-direction . right-to-left)))
      (xg-show text)
      (check (> (xg-x (point)) (* 30 xg-column)))
      (check (equal (list text (condition-case err (move-point-visually -1) (error (car err))))
                    (list text 'end-of-buffer))))))

;; The frame has no fringes: the continuation mark takes the last column.
(define-test xdisp-x-screen-lines-without-fringes
  ;; A batch session moves by the estimate; it breaks the line where it is drawn.
  (xg-show (make-string 50 ?a) "\nb")
  (let ((second (xdx-second-line-start)))
    (check (< second 41))
    (goto-char 1)
    (check (equal (list (vertical-motion 1) (point)) (list 1 second)))))

(defun xdx-move (pos dir stale)
  "`move-point-visually' by DIR from POS, after a redisplay; STALE: with
that display out of date, so that the motion is simulated."
  (goto-char pos)
  (set-window-point (frame-selected-window xg-frame) pos)
  (redisplay t)
  (when stale (force-window-update))
  (condition-case err (move-point-visually dir) (error (car err))))

(define-test xdisp-x-visual-motion-from-the-screen-and-by-simulation
  ;; The empty line below a right-to-left paragraph is right to left as
  ;; well, its cursor at the right; from every place, and leftward from a
  ;; line's end, both ways of moving go to the same place.
  (let ((redisplay--inhibit-bidi nil))
    (dolist (text (list "\u05d0\u05d1\n" "ab\n"))
      (setq xg-locals '((bidi-display-reordering . t) (bidi-paragraph-direction . nil)))
      (xg-show text)
      (let ((rtl (eq (current-bidi-paragraph-direction) 'right-to-left)))
        (check (equal (list text rtl (> (xg-x (point-max)) (* 30 xg-column)))
                      (list text (= (aref text 0) #x5d0) rtl))))
      (dotimes (i (1+ (length text)))
        (dolist (dir '(1 -1))
          (let* ((pos (1+ i)) (shown (xdx-move pos dir nil)))
            (check (equal (list text pos dir (xdx-move pos dir t)) (list text pos dir shown)))))))))

;; Last: the frame is left off its visible state.
(define-test xdisp-x-frames-off-and-back-on-the-screen
  (defvar xdx-count 0)
  (setq xg-locals '((mode-line-format . (:eval (progn (setq xdx-count (1+ xdx-count)) "ML")))))
  (xg-show "one")
  (let ((id (frame-parameter xg-frame 'outer-window-id))
        (waited 0))
    ;; Unmapped behind the editor's back, as a window manager iconifies.
    (call-process "xdotool" nil nil nil "windowunmap" "--sync" id)
    (while (and (frame-visible-p xg-frame) (< waited 400))
      (accept-process-output nil 0.05)
      (setq waited (1+ waited)))
    (check (eq (frame-visible-p xg-frame) 'icon))
    ;; Not redrawn while off the screen.
    (let ((before xdx-count))
      (insert " two")
      (force-mode-line-update t)
      (redisplay t)
      (check (= xdx-count before)))
    ;; Mapped again with no window manager to say it is shown: it stays
    ;; invisible to Lisp, but its window is on the screen and is redrawn.
    (call-process "xdotool" nil nil nil "windowmap" "--sync" id)
    (let ((before xdx-count))
      (setq waited 0)
      (while (and (= xdx-count before) (< waited 400))
        (accept-process-output nil 0.05)
        (force-mode-line-update t)
        (redisplay t)
        (setq waited (1+ waited)))
      (check (> xdx-count before)))
    (check-not (eq (frame-visible-p xg-frame) t))
    (let ((shot (xg-shot)))
      (check (> (xg-count shot 0 0 (* 8 xg-column) xg-height #'xg-dark-p) 20)))))

;;; xdisp_x_test.ol ends here
