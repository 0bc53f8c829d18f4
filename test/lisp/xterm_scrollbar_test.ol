;; x11:
;;; xterm_scrollbar_test.ol --- scroll bars of an X frame under the pointer  -*- lexical-binding: t -*-

;; A frame on the rig's server shows a long buffer.  Its bars are found
;; with xwininfo; xdotool clicks and drags them while the test reads the
;; events that arrive, and screenshots show their colours.

(x-open-connection (getenv-internal "DISPLAY"))
(setq default-frame-alist nil)

(defun sb-output (program &rest args)
  (let ((b (get-buffer-create (generate-new-buffer-name " out"))))
    (save-current-buffer
      (set-buffer b)
      (apply #'call-process program nil b nil args)
      (prog1 (buffer-string) (kill-buffer b)))))

(defvar sb-frame
  (x-create-frame '((name . "bars") (width . 60) (height . 20) (left . 0) (top . 0)
                    (font . "DejaVu Sans Mono:pixelsize=16") (foreground-color . "black")
                    (background-color . "white") (internal-border-width . 0)
                    (menu-bar-lines . 0) (tool-bar-lines . 0)
                    (scroll-bar-foreground . "#0000ff") (scroll-bar-background . "#00ff00"))))
(select-frame sb-frame)
(sb-output "xdotool" "search" "--sync" "--onlyvisible" "--name" "bars")

(defvar sb-buffer (get-buffer-create "lines"))
(set-buffer sb-buffer)
(let ((i 0))
  (while (< i 400)
    (insert (format "line %d %s\n" i (make-string (* 3 (% i 40)) ?x)))
    (setq i (1+ i))))
(goto-char (point-min))
(setq truncate-lines t)
(set-window-buffer (frame-root-window sb-frame) sb-buffer)

(defun sb-show ()
  "Redisplay the frame; every request so far has reached the server."
  (redisplay t)
  (x-window-property "WM_NAME" sb-frame))

(defun sb-number (text n) (string-to-number (substring text (match-beginning n) (match-end n))))

(defun sb-bars ()
  "The frame's bars as xwininfo shows them, each (NAME X Y WIDTH HEIGHT ROOT-X ROOT-Y), by position."
  (sb-show)
  (let ((text (sb-output "xwininfo" "-tree" "-id" (frame-parameter sb-frame 'window-id)))
        (pos 0) (bars nil))
    (while (string-match (concat "\"\\(verticalScrollBar\\|horizontalScrollBar\\)\": ([^)]*) +"
                                 "\\([0-9]+\\)x\\([0-9]+\\)\\+\\(-?[0-9]+\\)\\+\\(-?[0-9]+\\) +"
                                 "\\+\\(-?[0-9]+\\)\\+\\(-?[0-9]+\\)")
                         text pos)
      (setq bars (cons (list (substring text (match-beginning 1) (match-end 1)) (sb-number text 4) (sb-number text 5)
                             (sb-number text 2) (sb-number text 3) (sb-number text 6) (sb-number text 7))
                       bars))
      (setq pos (match-end 0)))
    (sort bars (lambda (a b) (or (< (nth 1 a) (nth 1 b)) (and (= (nth 1 a) (nth 1 b)) (< (nth 2 a) (nth 2 b))))))))

(defun sb-named (name) (let ((r nil)) (dolist (b (sb-bars)) (if (equal (car b) name) (setq r (cons b r)))) (nreverse r)))

(defun sb-text-height (w) (- (window-pixel-height w) (window-mode-line-height w)))

(defun sb-expected-vertical (w side)
  "(verticalScrollBar X Y WIDTH HEIGHT) that W's bar on SIDE should have."
  (let ((width (frame-parameter sb-frame 'scroll-bar-width)))
    (list "verticalScrollBar"
          (if (eq side 'right) (- (+ (window-pixel-left w) (window-pixel-width w)) width) (window-pixel-left w))
          (window-pixel-top w) width (sb-text-height w))))

(defun sb-head (bar) (list (nth 0 bar) (nth 1 bar) (nth 2 bar) (nth 3 bar) (nth 4 bar)))

(defun sb-windows () (window-list sb-frame t (frame-first-window sb-frame)))

(defun sb-check-vertical (side)
  (let ((want (sort (mapcar (lambda (w) (sb-expected-vertical w side)) (sb-windows))
                    (lambda (a b) (or (< (nth 1 a) (nth 1 b)) (and (= (nth 1 a) (nth 1 b)) (< (nth 2 a) (nth 2 b))))))))
    (check (equal (mapcar #'sb-head (sb-named "verticalScrollBar")) want))))

(defun sb-settle ()
  "Read what the server has to say for a while, then redisplay."
  (let ((n 0))
    (while (< n 10)
      (input-pending-p)
      (sleep-for 0.03)
      (setq n (1+ n))))
  (sb-show))

(defun sb-reset ()
  (delete-other-windows-internal (frame-first-window sb-frame))
  (modify-frame-parameters sb-frame '((vertical-scroll-bars . left) (horizontal-scroll-bars . nil)))
  (set-frame-size sb-frame 60 20)
  (sb-settle)
  (set-window-buffer (frame-first-window sb-frame) sb-buffer)
  (set-window-start (frame-first-window sb-frame) 1)
  (sb-show))

(define-test bars-on-the-left-unless-asked
  ;; A frame made without the parameter has its bars on the left.
  (let ((g (x-create-frame '((name . "plain") (width . 30) (height . 10) (left . 500) (top . 300)
                             (menu-bar-lines . 0) (tool-bar-lines . 0)))))
    (sb-output "xdotool" "search" "--sync" "--onlyvisible" "--name" "plain")
    (redisplay t)
    (x-window-property "WM_NAME" g)
    (let ((text (sb-output "xwininfo" "-tree" "-id" (frame-parameter g 'window-id)))
          (w (frame-root-window g)))
      (check (string-match "\"verticalScrollBar\": ([^)]*) +\\([0-9]+\\)x[0-9]+\\+\\(-?[0-9]+\\)\\+\\(-?[0-9]+\\)"
                           text))
      (check (= (sb-number text 2) (+ (frame-parameter g (quote internal-border-width)) (window-pixel-left w))))
      (check (= (sb-number text 1) (frame-parameter g 'scroll-bar-width)))
      (check (not (string-match "horizontalScrollBar" text))))
    (delete-frame g t)))

(define-test bars-follow-the-windows
  (sb-reset)
  (check (= (length (sb-named "verticalScrollBar")) (1+ 1)))  ; the minibuffer has one too
  (sb-check-vertical 'left)
  ;; Splits in both directions, then a resize of one window.
  (select-window (frame-first-window sb-frame))
  (split-window-right)
  (sb-check-vertical 'left)
  (check (= (length (sb-named "verticalScrollBar")) (1+ 2)))  ; the minibuffer has one too
  (select-window (frame-first-window sb-frame))
  (split-window-below)
  (sb-check-vertical 'left)
  (check (= (length (sb-named "verticalScrollBar")) (1+ 3)))  ; the minibuffer has one too
  ;; A larger frame: every bar moves or grows with its window.
  (set-frame-size sb-frame 70 24)
  (sb-settle)
  (check (= (frame-text-lines sb-frame) 24))
  (sb-check-vertical 'left)
  (modify-frame-parameters sb-frame '((vertical-scroll-bars . right)))
  (sb-check-vertical 'right)
  ;; Deleting windows takes their bars.
  (delete-window (frame-first-window sb-frame))
  (sb-check-vertical 'right)
  (check (= (length (sb-named "verticalScrollBar")) (1+ 2)))  ; the minibuffer has one too
  (delete-other-windows-internal (frame-first-window sb-frame))
  (sb-check-vertical 'right)
  (check (= (length (sb-named "verticalScrollBar")) (1+ 1)))  ; the minibuffer has one too
  ;; Horizontal bars above each mode line, the width of the text.
  (modify-frame-parameters sb-frame '((horizontal-scroll-bars . t)))
  (let* ((w (frame-first-window sb-frame))
         (bars (sb-named "horizontalScrollBar"))
         (height (frame-parameter sb-frame 'scroll-bar-height)))
    (check (= (length bars) 1))
    (check (= (nth 2 (car bars))
              (- (+ (window-pixel-top w) (window-pixel-height w)) height (window-mode-line-height w))))
    (check (= (nth 4 (car bars)) height)))
  (sb-reset))

(defun sb-shot ()
  "The frame window's pixels as [WIDTH BYTES OFFSET]."
  (sb-show)
  (let ((file (make-temp-name "/tmp/sb-shot")))
    (call-process "import" nil nil nil "-display" (frame-parameter sb-frame 'display)
                  "-window" (frame-parameter sb-frame 'window-id) "-depth" "8" (concat "ppm:" file))
    (prog1
        (save-current-buffer
          (set-buffer (get-buffer-create " shot"))
          (erase-buffer)
          (set-buffer-multibyte nil)
          (let ((coding-system-for-read 'no-conversion)) (insert-file-contents file))
          (goto-char (point-min))
          (re-search-forward "\\`P6[ \t\n]+\\([0-9]+\\)[ \t\n]+\\([0-9]+\\)[ \t\n]+255[ \t\n]")
          (vector (string-to-number (buffer-substring (match-beginning 1) (match-end 1))) (buffer-string) (1- (point))))
      (delete-file file))))

(defun sb-count (shot x0 y0 x1 y1 colour)
  "Pixels of COLOUR (#xRRGGBB) in SHOT from X0, Y0 to X1, Y1 (exclusive)."
  (let ((n 0) (s (aref shot 1)) (y y0))
    (while (< y y1)
      (let ((x x0))
        (while (< x x1)
          (let ((i (+ (aref shot 2) (* 3 (+ x (* y (aref shot 0)))))))
            (if (= (+ (* 65536 (aref s i)) (* 256 (aref s (1+ i))) (aref s (+ i 2))) colour) (setq n (1+ n))))
          (setq x (1+ x))))
      (setq y (1+ y)))
    n))

(define-test bar-colours-and-the-cleared-area
  (sb-reset)
  (let* ((bar (car (sb-named "verticalScrollBar")))
         (x0 (nth 1 bar)) (y0 (nth 2 bar)) (x1 (+ x0 (nth 3 bar))) (y1 (+ y0 (nth 4 bar)))
         (shot (sb-shot)))
    ;; The trough in the background colour, the thumb showing the foreground.
    (check (> (sb-count shot x0 (- y1 40) x1 y1 #x00ff00) 100))
    (check (> (sb-count shot x0 y0 x1 (+ y0 10) #x0000ff) 10))
    ;; A new colour makes the bars anew.
    (modify-frame-parameters sb-frame '((scroll-bar-background . "#ff0000")))
    (setq shot (sb-shot))
    (check (= (sb-count shot x0 y0 x1 y1 #x00ff00) 0))
    (check (> (sb-count shot x0 (- y1 40) x1 y1 #xff0000) 100))
    ;; Switched off: no bar, and nothing of one left on the frame.
    (modify-frame-parameters sb-frame '((vertical-scroll-bars . nil)))
    (check (null (sb-bars)))
    (setq shot (sb-shot))
    (check (= (+ (sb-count shot x0 y0 x1 y1 #xff0000) (sb-count shot x0 y0 x1 y1 #x0000ff)) 0)))
  (modify-frame-parameters sb-frame '((scroll-bar-background . "#00ff00")))
  (sb-reset))

;; Events while xdotool works the pointer.

(defun sb-collect ()
  "The events that arrive until none has for a while."
  (let ((events nil) (idle 0))
    (while (< idle 25)
      (if (input-pending-p)
          (let ((e (read-event nil nil 1)))
            (setq idle 0)
            (if (and e (not (memq (car-safe e) '(switch-frame help-echo)))) (setq events (cons e events))))
        (setq idle (1+ idle))
        (sleep-for 0.02)))
    (nreverse events)))

(defun sb-xdotool (&rest args)
  "Run xdotool with ARGS in the background; the events it makes."
  (apply #'call-process "xdotool" nil 0 nil args)
  (sb-collect))

(defun sb-at (bar dx dy)
  "Root coordinates DX, DY into BAR, as xdotool arguments."
  (list (number-to-string (+ (nth 5 bar) dx)) (number-to-string (+ (nth 6 bar) dy))))

(defun sb-part (e) (nth 4 (nth 1 e)))
(defun sb-portion (e) (nth 2 (nth 1 e)))
(defun sb-parts (events) (mapcar #'sb-part events))

(define-test clicks-in-the-trough
  (sb-reset)
  (let* ((bar (car (sb-named "verticalScrollBar")))
         (height (nth 4 bar))
         (events (apply #'sb-xdotool "mousemove" (append (sb-at bar 8 150) (list "click" "1")))))
    ;; A click is a ratio of the bar's length, then the end of the scroll.
    (check (equal (sb-parts events) '(ratio end-scroll)))
    (check (equal (car (car events)) 'mouse-1))
    (check (eq (car (nth 1 (car events))) (frame-first-window sb-frame)))
    (check (eq (nth 1 (nth 1 (car events))) 'vertical-scroll-bar))
    (check (equal (sb-portion (car events)) (cons 150 height)))
    (check (equal (sb-portion (nth 1 events)) '(0 . 0)))
    ;; The third button scrolls the other way.
    (setq events (apply #'sb-xdotool "mousemove" (append (sb-at bar 8 40) (list "click" "3"))))
    (check (equal (sb-parts events) '(ratio end-scroll)))
    (check (equal (sb-portion (car events)) (cons -40 height)))
    ;; Released past the end of the bar, the distance is the whole bar: a
    ;; page below the handle, or above it with the third button.
    (let ((below (sb-at bar 8 (+ height 30))))
      (dolist (c '(("1" below-handle 1) ("3" above-handle -1)))
        (setq events (apply #'sb-xdotool
                            (append '("mousemove") (sb-at bar 8 150) (list "mousedown" (car c) "sleep" "0.1"
                                                                          "mousemove")
                                    below (list "sleep" "0.1" "mouseup" (car c)))))
        (check (equal (sb-parts events) (list (nth 1 c) 'end-scroll)))
        (check (equal (sb-portion (car events)) (cons (* (nth 2 c) height) height)))))))

(define-test drags-of-the-thumb
  (sb-reset)
  (let* ((bar (car (sb-named "verticalScrollBar")))
         (events (apply #'sb-xdotool
                        (append '("mousemove") (sb-at bar 8 5) '("mousedown" "2" "sleep" "0.1" "mousemove")
                                (sb-at bar 8 60) '("sleep" "0.1" "mousemove") (sb-at bar 8 120)
                                '("sleep" "0.1" "mouseup" "2"))))
         (parts (sb-parts events))
         (last-handle nil))
    (check (equal (car (reverse parts)) 'end-scroll))
    (check (memq 'handle parts))
    (check (not (memq 'down parts)))
    ;; Positions out of ten million, growing with the drag.
    (dolist (e events)
      (if (eq (sb-part e) 'handle)
          (progn
            (check (= (cdr (sb-portion e)) 10000000))
            (if last-handle (check (>= (car (sb-portion e)) last-handle)))
            (setq last-handle (car (sb-portion e))))))
    (check (> last-handle 1000000))
    ;; Dragged down pixel by pixel: once the thumb touches the bottom the
    ;; end of the buffer is asked for; the pointer below the bar is not.
    (let ((args (append '("mousemove") (sb-at bar 8 5) '("mousedown" "2")))
          (y (- (nth 4 bar) 60)))
      (while (< y (nth 4 bar))
        (setq args (append args '("sleep" "0.02" "mousemove") (sb-at bar 8 y)))
        (setq y (1+ y)))
      (setq events (apply #'sb-xdotool (append args '("sleep" "0.1" "mouseup" "2")))))
    (check (memq 'down (sb-parts events)))
    (let ((downs (delq nil (mapcar (lambda (e) (and (eq (sb-part e) 'down) (car (sb-portion e)))) events))))
      (check (> (apply #'min downs) 8000000)))
    (check (eq (car (reverse (sb-parts events))) 'end-scroll))))

(define-test horizontal-bars-have-their-own-parts
  (sb-reset)
  (modify-frame-parameters sb-frame '((horizontal-scroll-bars . t)))
  (let* ((bar (car (sb-named "horizontalScrollBar")))
         (events (apply #'sb-xdotool
                        (append '("mousemove") (sb-at bar 3 6) '("mousedown" "2" "sleep" "0.1" "mousemove")
                                (sb-at bar 80 6) '("sleep" "0.1" "mouseup" "2"))))
         (parts (sb-parts events)))
    (check (memq 'horizontal-handle parts))
    (check (eq (car (reverse parts)) 'end-scroll))
    (dolist (e events) (check (eq (nth 1 (nth 1 e)) 'horizontal-scroll-bar)))
    (let ((e (car events)))
      (check (< (car (sb-portion e)) (cdr (sb-portion e)))))
    ;; The trough: a ratio of the width, or past the end the part after the handle.
    (setq events (apply #'sb-xdotool "mousemove" (append (sb-at bar 100 6) (list "click" "1"))))
    (check (equal (sb-parts events) '(ratio end-scroll)))
    (check (equal (sb-portion (car events)) (cons 100 (nth 3 bar))))
    (setq events (apply #'sb-xdotool
                        (append '("mousemove") (sb-at bar 100 6) '("mousedown" "1" "sleep" "0.1" "mousemove")
                                (sb-at bar (+ (nth 3 bar) 40) 6) '("sleep" "0.1" "mouseup" "1"))))
    (check (equal (sb-parts events) '(after-handle end-scroll)))
    (check (equal (sb-portion (car events)) (cons (nth 3 bar) (nth 3 bar)))))
  (sb-reset))

(define-test control-click-reports-the-part-under-the-pointer
  (sb-reset)
  (let* ((bar (car (sb-named "verticalScrollBar")))
         (range (- (nth 4 bar) 9))
         (events (apply #'sb-xdotool
                        (append '("mousemove") (sb-at bar 8 50) '("keydown" "ctrl" "click" "1" "keyup" "ctrl")))))
    (check (equal (mapcar #'car events) '(C-down-mouse-1 C-mouse-1)))
    (check (equal (sb-parts events) '(below-handle below-handle)))
    (check (equal (sb-portion (car events)) (cons 48 range)))
    (setq events (apply #'sb-xdotool
                        (append '("mousemove") (sb-at bar 8 1) '("keydown" "ctrl" "click" "1" "keyup" "ctrl"))))
    (check (equal (sb-portion (car events)) (cons 0 range)))
    (check (equal (sb-parts events) '(handle handle)))))

(define-test a-frame-deleted-mid-drag
  (let* ((g (x-create-frame '((name . "doomed") (width . 30) (height . 10) (left . 500) (top . 300)
                              (menu-bar-lines . 0) (tool-bar-lines . 0))))
         (bar nil))
    (sb-output "xdotool" "search" "--sync" "--onlyvisible" "--name" "doomed")
    (set-window-buffer (frame-root-window g) sb-buffer)
    (redisplay t)
    (x-window-property "WM_NAME" g)
    (let ((text (sb-output "xwininfo" "-tree" "-id" (frame-parameter g 'window-id))))
      (check (string-match "\"verticalScrollBar\": ([^)]*) +[0-9]+x[0-9]+[-+0-9]+ +\\+\\([0-9]+\\)\\+\\([0-9]+\\)" text))
      (setq bar (list nil 0 0 0 0 (sb-number text 1) (sb-number text 2))))
    ;; The pointer holds the thumb while the frame goes.
    (let ((events (apply #'sb-xdotool (append '("mousemove") (sb-at bar 8 5) '("mousedown" "2" "mousemove")
                                              (sb-at bar 8 40)))))
      (check (memq 'handle (sb-parts events))))
    (delete-frame g t)
    (call-process "xdotool" nil nil nil "mouseup" "2")
    (sb-settle)
    (check (not (frame-live-p g)))
    ;; What the server said of the frame's end is no concern here.
    (discard-input)
    ;; The other frame's bars still report.
    (sb-reset)
    (let ((mine (car (sb-named "verticalScrollBar"))))
      (check (equal (sb-parts (apply #'sb-xdotool "mousemove" (append (sb-at mine 8 150) (list "click" "1"))))
                    '(ratio end-scroll))))))
