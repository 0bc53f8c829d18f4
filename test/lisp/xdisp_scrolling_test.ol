;;; xdisp_scrolling_test.ol --- scrolling a window just enough to show point again  -*- lexical-binding: t -*-

;; The batch frame's window is laid out by `redisplay' with
;; `redisplay-skip-initial-frame' nil; where it starts afterwards shows how
;; far the scrolling options let it move.  Line N of the buffer is "line N".

(defun scrolling-test-buffer ()
  "A buffer of 300 numbered lines in the selected window."
  (let ((b (get-buffer-create "scrolling-test")))
    (set-buffer b)
    (kill-all-local-variables)
    (erase-buffer)
    (let ((i 1))
      (while (<= i 300) (insert (format "line %d\n" i)) (setq i (1+ i))))
    (set-window-buffer (selected-window) b)
    b))

(defun scrolling-test-redisplay ()
  (let ((redisplay-skip-initial-frame nil)) (redisplay t)))

(defun scrolling-test-line-start (n)
  (save-excursion (goto-char (point-min)) (forward-line (1- n)) (point)))

(defun scrolling-test-start-line ()
  (line-number-at-pos (window-start)))

(defun scrolling-test-move (from to)
  "Show the window from line FROM with point on its middle row, clear of
the margins, then move point to line TO and redisplay: the line the window
starts with then."
  (set-window-start (selected-window) (scrolling-test-line-start from))
  (goto-char (scrolling-test-line-start (+ from (/ (window-body-height) 2))))
  (scrolling-test-redisplay)
  (check (= (scrolling-test-start-line) from))
  (goto-char (scrolling-test-line-start to))
  (scrolling-test-redisplay)
  (scrolling-test-start-line))

(defun scrolling-test-row (row)
  "Check ROW: (NAME BINDINGS FROM TO WANT), TO a line or a function of the
window's text lines giving one, WANT such a function giving the start line,
BINDINGS the options as (SYMBOL VALUE)."
  (let ((name (nth 0 row)) (bindings (nth 1 row)) (h (window-body-height)))
    (scrolling-test-buffer)
    (let ((scroll-conservatively 0) (scroll-step 0) (scroll-margin 0) (maximum-scroll-margin 0.25)
          (scroll-up-aggressively nil) (scroll-down-aggressively nil))
      (mapc (lambda (b) (set (car b) (car (cdr b)))) bindings)
      (let* ((to (nth 3 row)) (got (scrolling-test-move (nth 2 row) (if (functionp to) (funcall to h) to))))
        (check (equal (list name got) (list name (funcall (nth 4 row) h))))))))

;; The middle row, where recentering puts point's line.
(defun scrolling-test-centered (line h) (- line (/ h 2)))

(define-test scrolling-options-below-the-window
  ;; H text lines show lines 1..H; point goes below them.
  (mapc #'scrolling-test-row
        (list (list "no option recenters" nil 1 (lambda (h) (+ h 1))
                    (lambda (h) (scrolling-test-centered (+ h 1) h)))
              (list "conservatively 5, one line" '((scroll-conservatively 5)) 1 (lambda (h) (+ h 1))
                    (lambda (_h) 2))
              (list "conservatively 5, five lines" '((scroll-conservatively 5)) 1 (lambda (h) (+ h 5))
                    (lambda (_h) 6))
              (list "conservatively 5, six lines recenters" '((scroll-conservatively 5)) 1 (lambda (h) (+ h 6))
                    (lambda (h) (scrolling-test-centered (+ h 6) h)))
              (list "conservatively 101, thirty lines" '((scroll-conservatively 101)) 1 (lambda (h) (+ h 30))
                    (lambda (_h) 31))
              (list "conservatively 101, a hundred lines" '((scroll-conservatively 101)) 1
                    (lambda (h) (+ h 100)) (lambda (_h) 101))
              (list "conservatively huge is 101" (list (list 'scroll-conservatively most-positive-fixnum)) 1
                    (lambda (h) (+ h 30)) (lambda (_h) 31))
              (list "step 5, one line" '((scroll-step 5)) 1 (lambda (h) (+ h 1)) (lambda (_h) 6))
              (list "step 5, five lines" '((scroll-step 5)) 1 (lambda (h) (+ h 5)) (lambda (_h) 6))
              (list "step 5 too small recenters" '((scroll-step 5)) 1 (lambda (h) (+ h 6))
                    (lambda (h) (scrolling-test-centered (+ h 6) h)))
              (list "up-aggressively 0.5: point about the middle" '((scroll-up-aggressively 0.5)) 1
                    (lambda (h) (+ h 1)) (lambda (h) (+ 2 (truncate (* 0.5 h)))))
              ;; The other direction's fraction does not apply: plain recentering.
              (list "down-aggressively alone below" '((scroll-down-aggressively 0.5)) 1 (lambda (h) (+ h 1))
                    (lambda (h) (scrolling-test-centered (+ h 1) h))))))

(define-test scrolling-options-above-the-window
  ;; The window shows lines 100..; point goes above it.
  (mapc #'scrolling-test-row
        (list (list "conservatively 5, one line" '((scroll-conservatively 5)) 100 99 (lambda (_h) 99))
              (list "conservatively 5, six lines recenters" '((scroll-conservatively 5)) 100 94
                    (lambda (h) (scrolling-test-centered 94 h)))
              (list "step 5, one line" '((scroll-step 5)) 100 99 (lambda (_h) 95))
              (list "down-aggressively 0.5: point about the middle" '((scroll-down-aggressively 0.5)) 100
                    99 (lambda (h) (- 99 (truncate (* 0.5 h))))))))

(define-test scrolling-keeps-the-margins
  ;; The margin is `scroll-margin' lines unless `maximum-scroll-margin'
  ;; caps it at that fraction of the window's lines.
  (let ((margin-of (lambda (want max-fraction h) (min want (truncate (* max-fraction h))))))
    (mapc (lambda (row)
            (let ((want (nth 0 row)) (fraction (nth 1 row)))
              (mapc #'scrolling-test-row
                    (list
                     ;; Point moved into the bottom margin: scrolled to just above it,
                     ;; so the window starts as many lines down as the margin has.
                     (list (list "bottom margin" want fraction)
                           (list '(scroll-conservatively 101) (list 'scroll-margin want)
                                 (list 'maximum-scroll-margin fraction))
                           1 (lambda (h) (- h 1))
                           (lambda (h) (funcall margin-of want fraction h)))
                     ;; Point moved into the top margin of a window not at the buffer's start.
                     (list (list "top margin" want fraction)
                           (list '(scroll-conservatively 101) (list 'scroll-margin want)
                                 (list 'maximum-scroll-margin fraction))
                           100 (lambda (_h) 101)
                           (lambda (h) (- 101 (funcall margin-of want fraction h))))))))
          '((3 0.25) (10 0.1)))))

(define-test scrolling-margin-after-the-buffer-start
  ;; At the buffer's start nothing lies above: point may rest in the top margin.
  (scrolling-test-buffer)
  (let ((scroll-margin 3) (scroll-conservatively 101))
    (check (= (scrolling-test-move 1 2) 1))))
