;; x11: --dpi 96
;;; xterm_pointer_test.ol --- the pointer's shape and help over an X frame  -*- lexical-binding: t -*-

;; xdotool moves the pointer over text, images, the void after a line, the
;; margins and the mode line of the glyph fixture's frame; the server tells
;; which shape it shows (test/x11/pointer-shape) and the help texts arrive
;; as help-echo events.

(load (concat harness-fixtures "xterm-glyphs.ol") nil t)

(defvar ptr--shape-program (expand-file-name "../x11/pointer-shape" (file-name-directory load-file-name)))
(defvar ptr--id (frame-parameter xg-frame 'window-id))
(defvar ptr--window (frame-selected-window xg-frame))

(defun ptr--output (program &rest args)
  (let ((b (get-buffer-create (generate-new-buffer-name " out"))))
    (save-current-buffer
      (set-buffer b)
      (apply #'call-process program nil b nil args)
      (prog1 (buffer-string) (kill-buffer b)))))

(defun ptr--helps ()
  "The help texts offered since the last call, oldest first.
Help events are shown as they are read, so a click of a button nobody
binds is queued behind them, and the events read up to it."
  (ptr--output "xdotool" "click" "8")
  (accept-process-output nil 0.01)
  (let* ((helps nil)
         (show-help-function (lambda (help) (if (stringp help) (setq helps (cons help helps))))))
    (while (input-pending-p) (read-event nil nil 0.1))
    (nreverse helps)))

(defun ptr--at (x y)
  "Move the pointer to window pixel X, Y of the frame's window and let the
editor see it: (SHAPE HELP), the shape the server then shows and the help
text offered last."
  (ptr--output "xdotool" "mousemove" "--window" ptr--id
               (number-to-string (+ x (window-pixel-left ptr--window)))
               (number-to-string (+ y (window-pixel-top ptr--window))))
  ;; The motion is at the editor's connection once xdotool has returned.
  (accept-process-output nil 0.01)
  (accept-process-output nil 0.01)
  ;; Earlier moves may have left their help behind it: the last one counts.
  (let ((help (let ((l (ptr--helps))) (while (cdr l) (setq l (cdr l))) (car l))))
    (x-window-property "WM_NAME" xg-frame)  ; the editor's requests have reached the server
    (list (let ((out (ptr--output ptr--shape-program))) (substring out 0 (string-match "\n" out))) help)))

(defun ptr--away ()
  "Park the pointer outside the frame, so that the next move is seen anew."
  (ptr--output "xdotool" "mousemove" "1000" "900")
  (accept-process-output nil 0.01)
  (ptr--helps))

(defun ptr--glyph (pos)
  "Window pixel (X . Y) inside the glyph of POS."
  (let ((xy (nth 2 (posn-at-point pos ptr--window))))
    (cons (+ (car xy) 2) (+ (cdr xy) 4))))

(defun ptr--shape-at-pos (pos)
  (ptr--away)
  (let ((xy (ptr--glyph pos))) (car (ptr--at (car xy) (cdr xy)))))

;; A 16 x 16 black square.
(defvar ptr--pbm (concat "P1\n16 16\n" (make-string 256 ?1)))

(define-test the-pointer-over-text-follows-its-properties
  (xg-show "plain " (propertize "hand" 'pointer 'hand) " " (propertize "both" 'pointer 'nhdrag) " end\nshort\n")
  (let ((o (make-overlay 13 17)))
    (overlay-put o 'pointer 'hdrag)
    (redisplay t)
    ;; (POSITION SHAPE): a plain character, the text property, an overlay's
    ;; pointer before the text's.
    (dolist (case '((2 "text") (8 "hand") (14 "hdrag")))
      (check (equal (list (car case) (ptr--shape-at-pos (car case))) case)))
    (delete-overlay o)))

(define-test the-void-after-a-line-takes-void-text-area-pointer
  (xg-show "short\n\nlonger line\n")
  (let ((void (cons (+ (car (ptr--glyph 6)) (* 10 xg-column)) (cdr (ptr--glyph 1)))))
    (dolist (case '((arrow "arrow") (hand "hand") (text "text")))
      (let ((void-text-area-pointer (car case)))
        (ptr--away)
        (check (equal (list (car case) (car (ptr--at (car void) (cdr void)))) case))))))

(define-test an-image-gives-the-pointer-of-its-map-or-its-own
  (xg-show "a"
           (propertize "i" 'display (list 'image :type 'pbm :data ptr--pbm :pointer 'hand))
           (propertize "m" 'display (list 'image :type 'pbm :data ptr--pbm
                                          :map '(((rect . ((0 . 0) . (8 . 16))) left (pointer hdrag help-echo "left half"))
                                                 ((rect . ((8 . 0) . (16 . 16))) right (help-echo "right half")))))
           "z\n")
  (let* ((i (nth 2 (posn-at-point 2 ptr--window)))
         (m (nth 2 (posn-at-point 3 ptr--window)))
         (y (+ (cdr m) 8)))
    (ptr--away)
    (check (equal (car (ptr--at (+ (car i) 8) y)) "hand"))
    (ptr--away)
    (check (equal (ptr--at (+ (car m) 3) y) '("hdrag" "left half")))
    ;; A hot spot without a pointer of its own gives the hand.
    (ptr--away)
    (check (equal (ptr--at (+ (car m) 12) y) '("hand" "right half")))))

(define-test margins-offer-help-but-keep-the-arrow
  (xg-show "x\n")
  (set-window-margins ptr--window 4 0)
  (let ((margin (propertize "MM" 'help-echo "margin help" 'pointer 'hand)))
    (put-text-property 1 2 'display (list (list 'margin 'left-margin) margin))
    (redisplay t)
    (ptr--away)
    (check (equal (ptr--at 4 4) '("arrow" "margin help"))))
  (set-window-margins ptr--window 0 0))

(define-test the-mode-line-drags-or-follows-its-strings
  (setq xg-locals '((mode-line-format . "plain mode line")))
  (xg-show "x\n")
  (let ((y (- (window-pixel-height ptr--window) (/ (window-mode-line-height ptr--window) 2)))
        (resize-mini-windows nil))
    ;; Resizable from below: the vertical-drag shape over plain mode-line text.
    (ptr--away)
    (check (equal (car (ptr--at 10 y)) "vdrag"))
    ;; The bottom window with a mini-window that grows by itself: the arrow.
    (let ((resize-mini-windows t))
      (ptr--away)
      (check (equal (car (ptr--at 10 y)) "arrow")))
    ;; A string's own pointer, and one with a keymap, which is clicked, not dragged.
    (setq xg-locals (list (cons 'mode-line-format (list (propertize "hand" 'pointer 'hand) " "
                                                        (propertize "keyed" 'local-map (list 'keymap))))))
    (xg-show "x\n")
    (ptr--away)
    (check (equal (car (ptr--at 10 y)) "hand"))
    (ptr--away)
    (check (equal (car (ptr--at (+ 10 (* 6 xg-column)) y)) "arrow"))))
