;;; mouse_test.ol --- what clicks, drags, the wheel and scroll-bar parts do  -*- lexical-binding: t -*-

;; The events are made as the event code makes them: a click's position
;; names its window and buffer position; a scroll bar's part carries the
;; PORTION and WHOLE its toolkit reports.

(defun mt-lines (n)
  "Show a buffer of N numbered lines in the selected window, from its start."
  (switch-to-buffer (get-buffer-create "mouse-test"))
  (setq buffer-read-only nil)
  (erase-buffer)
  (dotimes (i n) (insert (format "line %d\n" (1+ i))))
  (goto-char (point-min))
  (set-window-start nil (point-min))
  (set-window-hscroll nil 0))

(defun mt-position (pos)
  "An event position at buffer position POS of the selected window."
  (list (selected-window) pos '(0 . 0) 0 nil pos '(0 . 0) nil '(0 . 0) '(1 . 1)))

(defun mt-start-line () (line-number-at-pos (window-start)))

(define-test clicks-and-drags
  (mt-lines 10)
  (mouse-set-point (list 'mouse-1 (mt-position 20)))
  (check (= (point) 20))
  ;; A click ends the region; a drag makes one, point where it ended.
  (let ((transient-mark-mode t))
    (set-mark 5)
    (mouse-set-point (list 'mouse-1 (mt-position 8)))
    (check-not mark-active)
    (mouse-set-region (list 'drag-mouse-1 (mt-position 3) (mt-position 12)))
    (check (equal (list (point) (mark t) mark-active) '(12 3 t)))
    (check (equal (funcall region-extract-function nil) (buffer-substring 3 12))))
  ;; The mode line of another window selects that window.
  (delete-other-windows)
  (let ((other (split-window-below)))
    (mouse-select-window (list 'mouse-1 (list other 'mode-line '(3 . 1) 0)))
    (check (eq (selected-window) other))
    (delete-other-windows)))

;; Scrolling itself is the window code's: here what matters is which
;; scrolling each event asks for, of which window.
(defun mt-scrolls (thunk)
  "The scrolling THUNK asks for: (FUNCTION AMOUNT WINDOW) each, oldest first."
  (let ((calls nil) (saved nil))
    (dolist (f '(scroll-up scroll-down scroll-left scroll-right))
      (push (cons f (symbol-function f)) saved)
      (let ((name f))
        (fset f (lambda (&optional amount) (push (list name amount (selected-window)) calls)))))
    (unwind-protect (funcall thunk)
      (dolist (pair saved) (fset (car pair) (cdr pair))))
    (nreverse calls)))

(define-test the-wheel-scrolls-the-window-under-it
  (mt-lines 100)
  (delete-other-windows)
  (let ((under (split-window-below)) (selected (selected-window)))
    (dolist (row '((wheel-down scroll-up) (mouse-5 scroll-up) (double-wheel-down scroll-up)
                   (S-wheel-down scroll-up) (wheel-up scroll-down) (mouse-4 scroll-down)
                   (wheel-right scroll-left) (mouse-7 scroll-left)
                   (wheel-left scroll-right) (mouse-6 scroll-right)))
      (check (equal (mt-scrolls (lambda ()
                                  (mwheel-scroll (list (car row) (list under 1 '(0 . 0) 0)))))
                    (list (list (nth 1 row) mouse-wheel-scroll-amount under))))
      ;; The selected window stays selected.
      (check (eq (selected-window) selected)))
    (delete-other-windows)))

(defun mt-bar (part portion whole)
  "A click on the selected window's vertical scroll bar."
  (scroll-bar-toolkit-scroll
   (list 'mouse-1 (list (selected-window) 'vertical-scroll-bar (cons portion whole) 0 part))))

(define-test every-part-of-a-vertical-bar-scrolls
  (mt-lines 300)
  (let ((w (selected-window)) (last-start (- 302 (window-body-height))))
    ;; Parts that scroll by lines or pages: (PART PORTION WHOLE SCROLLING).
    (dolist (row `((below-handle 0 0 ((scroll-up nil ,w))) (above-handle 0 0 ((scroll-down nil ,w)))
                   (down 3 100 ((scroll-up 1 ,w))) (up -3 100 ((scroll-down 1 ,w)))
                   ;; A click a quarter of the bar down: a quarter of the lines.
                   (ratio 25 100 ((scroll-up ,(round (/ (window-body-height) 4.0)) ,w)))
                   (ratio -25 100 ((scroll-down ,(round (/ (window-body-height) 4.0)) ,w)))
                   (ratio 0 100 nil) (end-scroll 0 0 nil)))
      (check (equal (list (car row) (mt-scrolls (lambda () (mt-bar (nth 0 row) (nth 1 row) (nth 2 row)))))
                    (list (car row) (nth 3 row)))))
    ;; Parts that put a line at the top: (PART PORTION WHOLE START-LINE).
    ;; Half way through the characters (the later lines are longer).
    (dolist (row `((handle 5000000 10000000 ,(line-number-at-pos (+ 1 (/ (- (point-max) 1) 2)))) (handle 0 10000000 1) (bottom 0 0 ,last-start)
                   (top 0 0 1)
                   ;; The thumb dragged to the bottom shows the end.
                   (down 9990000 10000000 ,last-start)))
      (mt-bar (nth 0 row) (nth 1 row) (nth 2 row))
      (check (equal (list (nth 0 row) (mt-start-line)) (list (nth 0 row) (nth 3 row)))))))

(define-test every-part-of-a-horizontal-bar-scrolls
  (mt-lines 3)
  (goto-char (point-max))
  (insert (make-string 300 ?x))
  (setq truncate-lines t)
  (let ((width (window-body-width)) (w (selected-window)))
    (dolist (row `((horizontal-handle 40 0 40) (leftmost 0 0 0) (rightmost 0 300 ,(- 300 width))))
      (scroll-bar-toolkit-horizontal-scroll
       (list 'mouse-1 (list w 'horizontal-scroll-bar (cons (nth 1 row) (nth 2 row)) 0 (nth 0 row))))
      (check (equal (list (car row) (window-hscroll)) (list (car row) (nth 3 row)))))
    (dolist (row `((left ((scroll-right 1 ,w))) (right ((scroll-left 1 ,w)))
                   (before-handle ((scroll-right nil ,w))) (after-handle ((scroll-left nil ,w)))))
      (check (equal (list (car row)
                          (mt-scrolls (lambda ()
                                        (scroll-bar-toolkit-horizontal-scroll
                                         (list 'mouse-1 (list w 'horizontal-scroll-bar '(0 . 0) 0 (car row)))))))
                    row))))
  (setq truncate-lines nil))

(define-test the-middle-button-without-a-window-system
  (mt-lines 2)
  (mouse-yank-primary (list 'mouse-2 (mt-position 3)))
  (check (= (point) 3))
  (check (equal (buffer-string) "line 1\nline 2\n")))
