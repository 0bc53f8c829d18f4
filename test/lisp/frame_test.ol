;;; frame_test.ol --- the initial frame of a batch start: predicates, the cycle of frames, metrics and registration  -*- lexical-binding: t -*-

(define-test initial-frame
  (let ((f (selected-frame)))
    (check (framep f))
    (check (eq (frame-live-p f) t))
    (check-not (window-system))
    (check (equal (frame-list) (list f)))
    (check (equal (visible-frame-list) (list f)))
    (check (eq (frame-visible-p f) t))
    (check (eq (last-nonminibuffer-frame) f))
    (check (eq (old-selected-frame) f))
    (check (eq terminal-frame f))
    ;; Alone in the cycle of frames, whatever the rule.
    (dolist (mini '(nil t visible 0))
      (check (eq (next-frame f mini) f))
      (check (eq (previous-frame f mini) f)))
    (let ((printed (prin1-to-string f)))
      (check (equal (substring printed 0 13) "#<frame F1 0x"))
      (check (equal (substring printed -1) ">")))))

(define-test metrics
  ;; Each row: a metric of the initial frame and its value.
  (dolist (row '((frame-char-height 1) (frame-char-width 1) (frame-native-width 80) (frame-native-height 25)
                 (frame-text-cols 80) (frame-text-lines 25) (frame-total-cols 80) (frame-total-lines 25)
                 (frame-text-width 80) (frame-text-height 25) (frame-scroll-bar-width 0)
                 (frame-scroll-bar-height 0) (frame-fringe-width 0) (frame-internal-border-width 0)
                 (frame-child-frame-border-width 0) (frame-right-divider-width 0)
                 (frame-bottom-divider-width 0) (tool-bar-pixel-width 0) (frame-pointer-visible-p t)
                 (frame-parent nil) (frame-focus nil) (frame-window-state-change nil)
                 (frame-scale-factor 1.0)))
    (check (equal (funcall (car row)) (car (cdr row)))))
  (check (eq (set-frame-window-state-change nil t) t))
  (check (frame-window-state-change))
  (set-frame-window-state-change nil nil)
  ;; The root window's mode line and one line of text, and the mini-window's line.
  (check (equal (frame-windows-min-size nil nil nil t) 3)))

(define-test registration
  ;; Each row: a built-in variable of the window and frame modules and its default.
  (dolist (row '((next-screen-context-lines 2) (recenter-redisplay tty) (window-combination-limit window-size)
                 (window-persistent-parameters ((clone-of . t))) (mode-line-in-non-selected-windows t)
                 (auto-window-vscroll t) (window-resize-pixelwise nil) (window-point-insertion-type nil)
                 (x-resource-class "Rerid") (x-resource-name nil) (frame-alpha-lower-limit 20)
                 (default-frame-scroll-bars left) (menu-bar-mode t) (tab-bar-mode nil) (tool-bar-mode t)
                 (mouse-highlight t) (use-system-tooltips t) (iconify-child-frame iconify-top-level)
                 (frame-inhibit-implied-resize (tab-bar-lines tool-bar-lines))
                 (frame-internal-parameters (name parent-id window-id outer-window-id))
                 (default-minibuffer-frame nil)))
    (check (equal (symbol-value (car row)) (car (cdr row)))))
  (check (eq (get 'scroll-up 'scroll-command) t))
  (check (eq (get 'scroll-down 'scroll-command) t)))

(define-test deleting-the-only-frame
  ;; Each row: the arguments of `delete-frame' and the refusal they meet; the
  ;; frame stays live and selected.
  (dolist (row '((() "Attempt to delete the sole visible or iconified frame")
                 ((nil t) "Attempt to delete the only frame")
                 ((nil noolisp) "Attempt to delete the only frame")))
    (let ((deleted nil)
          (delete-frame-functions (list (lambda (_) (setq deleted t)))))
      (check (equal (condition-case err (apply #'delete-frame (car row)) (error (car (cdr err))))
                    (car (cdr row))))
      (check-not deleted)
      (check (frame-live-p (selected-frame)))
      (check (equal (frame-list) (list (selected-frame))))))
  (check-error wrong-type-argument (delete-frame 'not-a-frame)))
