;;; window_lines_test.ol --- recentring and line queries on the initial frame  -*- lexical-binding: t -*-

(defun window-lines-test--fill (n)
  (erase-buffer)
  (let ((i 1))
    (while (<= i n) (insert (format "line %d\n" i)) (setq i (1+ i)))))

(defun window-lines-test--start-line ()
  (line-number-at-pos (window-start)))

(define-test recenter-counts-lines-with-margins
  ;; Without a display the new start is counted in screen lines back from point's line.
  (let ((buf (get-buffer-create "*recenter lines*")) (old (window-buffer)))
    (unwind-protect
        (progn
          (set-window-buffer nil buf)
          (set-buffer buf)
          (window-lines-test--fill 200)
          (let ((h (window-body-height)) (pt-line 100))
            ;; Each row: ARG, `scroll-margin', the line that must start the window.
            (dolist (row `((0 0 ,pt-line) (0 3 ,(- pt-line 3)) (5 0 ,(- pt-line 5)) (5 3 ,(- pt-line 5))
                           (2 4 ,(- pt-line 4)) (-1 0 ,(- pt-line (- h 1))) (-1 3 ,(- pt-line (- h 4)))
                           (-3 0 ,(- pt-line (- h 3))) (nil 0 ,(- pt-line (/ h 2))) ((4) 0 ,(- pt-line (/ h 2)))
                           (1000 0 ,(- pt-line (- h 1))) (1000 2 ,(- pt-line (- h 3)))))
              (let ((scroll-margin (nth 1 row)))
                (goto-char (point-min))
                (forward-line (1- pt-line))
                (forward-char 2)
                (set-window-start nil (point-min))
                (check (eq (recenter (car row)) nil))
                (check (equal (list (car row) (nth 1 row) (window-lines-test--start-line))
                              (list (car row) (nth 1 row) (nth 2 row))))
                ;; The new start follows a newline, and point did not move.
                (check (eq (char-before (window-start)) ?\n))
                (check (equal (line-number-at-pos) pt-line))))
            ;; Near the buffer's start the start cannot go above the first line.
            (goto-char (point-min))
            (forward-line 2)
            (recenter -1)
            (check (equal (window-start) (point-min)))))
      (set-window-buffer nil old))))

(define-test recenter-and-move-to-window-line-errors
  (let ((old (window-buffer)) (buf (get-buffer-create " *recenter elsewhere*")))
    (save-current-buffer
      (set-buffer buf)
      (insert "text\n")
      (check-error error (recenter))
      (check-error error (move-to-window-line 1))
      (check (equal (condition-case err (recenter 0) (error (car (cdr err))))
                    "`recenter'ing a window that does not display current-buffer."))
      (check (equal (condition-case err (move-to-window-line 0) (error (car (cdr err))))
                    "move-to-window-line called from unrelated buffer"))
      ;; Shown in the window, the same buffer is recentred.
      (set-window-buffer nil (current-buffer))
      (unwind-protect
          (check (eq (recenter 0) nil))
        (set-window-buffer nil old)))))

(define-test line-queries-without-display
  ;; Batch runs have no display: the queries of the last redisplay answer nil.
  (check-not (window-line-height))
  (check-not (window-line-height 0))
  (check-not (window-line-height 'mode-line))
  (check-not (window-lines-pixel-dimensions))
  (check-not (pos-visible-in-window-p (point-min)))
  (check-error wrong-type-argument (window-line-height nil 'not-a-window))
  (check-error wrong-type-argument (pos-visible-in-window-p nil 'not-a-window))
  ;; No line numbers are shown: the width is 0, a float in columns.
  (let ((display-line-numbers nil))
    (check (eq (line-number-display-width) 0))
    (check (eq (line-number-display-width t) 0))
    (check (equal (line-number-display-width 'columns) 0.0)))
  ;; The end UPDATE would compute needs a display: the recorded end is given.
  (check (equal (window-end nil t) (window-end))))
