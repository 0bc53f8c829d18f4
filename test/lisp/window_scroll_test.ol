;;; window_scroll_test.ol --- screen-line motion and scrolling in batch, on the initial frame  -*- lexical-binding: t -*-

;; The initial frame's window is 80 columns wide: a screen line of a
;; continued line holds 79 characters.  Nothing is displayed in batch, so
;; scrolling always starts from point's line, half a window up.

(defun window-scroll-test-lines (n)
  "Fill a fresh current buffer with N lines \"line I\", point at the start."
  (set-buffer (get-buffer-create "*scroll test*"))
  (erase-buffer)
  (dotimes (i n) (insert (format "line %d\n" (1+ i))))
  (set-window-buffer (selected-window) (current-buffer))
  (set-window-start (selected-window) (point-min))
  (goto-char (point-min)))

(defun window-scroll-test-line-start (line)
  (save-excursion (goto-char (point-min)) (forward-line (1- line)) (point)))

(define-test vertical-motion-by-the-estimate
  (set-buffer (get-buffer-create "*vertical motion*"))
  (erase-buffer)
  ;; A line of 200 characters takes three screen lines: 1-79, 80-158, 159-200.
  (insert (make-string 200 ?a) "\nb\nc\nd\n")
  (set-window-buffer (selected-window) (current-buffer))
  (let ((second (+ 1 (- (window-body-width) 1)))
        (third (+ 1 (* 2 (- (window-body-width) 1))))
        (b (+ 1 200 1)))
    ;; Each row: where point starts, the argument, the value, where point ends.
    (dolist (row `((1 1 1 ,second)
                   (,(+ second 5) 0 0 ,second)
                   (,second (5 . 1) 1 ,third)
                   (,(+ b 1) -2 -2 ,second)
                   (,third -10 -2 1)
                   (1 100 6 ,(point-max))
                   (,(point-max) 0 0 ,(point-max))
                   (,b (30 . 0) 0 ,b)))
      (goto-char (car row))
      (let ((value (vertical-motion (nth 1 row))))
        (check (equal (list (nth 1 row) value (point)) (list (nth 1 row) (nth 2 row) (nth 3 row))))))))

(define-test vertical-motion-in-a-window-of-another-buffer
  (window-scroll-test-lines 5)
  (let* ((other (get-buffer-create "*other shown*"))
         (w (selected-window)))
    (save-current-buffer (set-buffer other) (erase-buffer) (insert "one\ntwo\nthree\n"))
    (set-window-buffer w other)
    (set-window-point w 5)
    (goto-char (point-min))
    ;; The current buffer moves, the window keeps its buffer and point.
    (check (= (vertical-motion 2 w) 2))
    (check (= (point) (window-scroll-test-line-start 3)))
    (check (eq (window-buffer w) other))
    (check (= (window-point w) 5))))

(define-test vertical-motion-argument-errors
  (window-scroll-test-lines 3)
  (dolist (form '((vertical-motion 'x) (vertical-motion 1.5) (vertical-motion '(x . 1))
                  (vertical-motion '(1 . 2.0)) (vertical-motion 1 'not-a-window)))
    (check-error wrong-type-argument (eval form t))))

(define-test scrolling-at-the-ends
  (window-scroll-test-lines 100)
  (forward-line 3)
  (let ((start (window-start)) (pt (point)))
    (check-error beginning-of-buffer (scroll-down))
    (check-error beginning-of-buffer (scroll-down 1))
    (check (equal (list (window-start) (point)) (list start pt))))
  (set-window-start (selected-window) (window-scroll-test-line-start 90))
  (goto-char (point-max))
  (let ((start (window-start)) (pt (point)))
    (check-error end-of-buffer (scroll-up))
    (check (equal (list (window-start) (point)) (list start pt)))))

(define-test scrolling-keeps-the-screen-row
  ;; Over consecutive scroll commands point keeps the row it had on the
  ;; first (in batch the column is not kept); with t only screenfuls put it back.
  (dolist (row '((always (scroll-up nil) (scroll-up nil) (scroll-down nil) (scroll-up 4) (scroll-down 1))
                 (t (scroll-up nil) (scroll-up nil) (scroll-down nil) (scroll-up nil))))
    (window-scroll-test-lines 200)
    (goto-char (window-scroll-test-line-start 6))
    (forward-char 3)
    (let ((scroll-preserve-screen-position (car row))
          (last-command nil))
      (dolist (step (cdr row))
        (apply (car step) (cdr step))
        (setq last-command (car step))
        (check (equal (list (car row) step (- (line-number-at-pos) (line-number-at-pos (window-start))))
                      (list (car row) step 5)))))))

(define-test scrolling-by-lines-leaves-a-visible-point
  ;; With the setting t a line scroll leaves point alone while it stays shown,
  ;; any other non-nil value puts it back on its row.
  (dolist (row '((t 10 10) (always 10 12) (nil 10 10)))
    (window-scroll-test-lines 100)
    (goto-char (window-scroll-test-line-start (nth 1 row)))
    (let ((scroll-preserve-screen-position (car row)) (last-command nil))
      (scroll-up 2))
    (check (equal (cons (car row) (line-number-at-pos)) (cons (car row) (nth 2 row))))))

(define-test horizontal-scrolling
  (window-scroll-test-lines 3)
  (set-window-hscroll (selected-window) 0)
  (let ((width (window-body-width)))
    ;; Each row: the command and its arguments, the value and the new hscroll.
    (dolist (row `(((scroll-left 10) 10 10)
                   ((scroll-left) ,(+ 10 width -2) ,(+ 10 width -2))
                   ((scroll-right 5) ,(+ 5 width -2) ,(+ 5 width -2))
                   ((scroll-right) 5 5)
                   ((scroll-right 100) 0 0)
                   ((scroll-left -4) 0 0)
                   ((scroll-left -) 0 0)))
      (let ((value (apply (car (car row)) (cdr (car row)))))
        (check (equal (list (car row) value (window-hscroll)) row))))))

(define-test other-window-for-scrolling-alone
  (window-scroll-test-lines 3)
  ;; One window and the mini-window: nothing else to scroll.
  (check-error error (other-window-for-scrolling))
  (check (equal (condition-case e (other-window-for-scrolling) (error (car (cdr e)))) "There is no other window"))
  (let ((other-window-scroll-default (lambda () 'not-a-window)))
    (check-error wrong-type-argument (other-window-for-scrolling)))
  (let ((other-window-scroll-default (lambda () (minibuffer-window))))
    (check (eq (other-window-for-scrolling) (minibuffer-window))))
  ;; A live buffer shown in the selected window itself is no other window.
  (let ((other-window-scroll-buffer (current-buffer)))
    (check-error error (other-window-for-scrolling))))
