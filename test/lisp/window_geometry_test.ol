;;; window_geometry_test.ol --- body sizes and decorations of the initial frame's windows, a text terminal's cells  -*- lexical-binding: t -*-

(define-test body-sizes
  (let ((w (selected-window)) (mini (minibuffer-window)))
    ;; Each row: a size function, its arguments after the window, and its
    ;; values for the root window and the mini-window.
    (dolist (row '((window-body-width () 80 80) (window-body-width (t) 80 80) (window-body-width (remap) 80 80)
                   (window-body-height () 23 1) (window-body-height (t) 23 1)
                   (window-text-width () 80 80) (window-text-height () 23 1)
                   (window-total-width () 80 80) (window-total-height () 24 1)
                   (window-total-height (floor) 24 1) (window-total-width (ceiling) 80 80)
                   (window-mode-line-height () 1 0) (window-header-line-height () 0 0)
                   (window-tab-line-height () 0 0) (window-right-divider-width () 0 0)
                   (window-bottom-divider-width () 0 0) (window-scroll-bar-width () 0 0)
                   (window-scroll-bar-height () 0 0)))
      (check (equal (list (apply (car row) w (car (cdr row))) (apply (car row) mini (car (cdr row))))
                    (cdr (cdr row)))))))

(define-test lines-follow-formats-and-parameters
  (let ((w (selected-window)) (b (get-buffer-create "wgeo-lines")))
    (set-window-buffer w b)
    (set-buffer b)
    ;; Each row: the buffer's header-line-format, the window parameter, and whether a header line is wanted.
    (dolist (row '((nil nil 0) ("h" nil 1) ("h" none 0) (nil "p" 1) (nil none 0)))
      (setq header-line-format (car row))
      (set-window-parameter w 'header-line-format (car (cdr row)))
      (check (equal (list (car row) (car (cdr row)) (window-header-line-height w)) row)))
    (set-window-parameter w 'header-line-format nil)
    (setq header-line-format nil)
    (set-window-parameter w 'mode-line-format 'none)
    (check (= (window-mode-line-height w) 0))
    (check (= (window-body-height w) 24))
    (set-window-parameter w 'mode-line-format nil)
    (setq mode-line-format nil)
    (check (= (window-mode-line-height w) 0))
    (set-window-parameter w 'mode-line-format "m")
    (check (= (window-mode-line-height w) 1))
    (set-window-parameter w 'mode-line-format nil)
    (set-window-buffer w "*scratch*")
    (set-buffer "*scratch*")
    (kill-buffer b)))

;;; window_geometry_test.ol ends here
