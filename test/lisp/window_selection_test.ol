;;; window_selection_test.ol --- selecting the window of the initial frame, buffers shown in it, its point, start and history  -*- lexical-binding: t -*-

(defmacro wsel--in (buffer &rest body)
  "Run BODY with BUFFER current, then make the previous buffer current again."
  (let ((old (make-symbol "old")))
    `(let ((,old (current-buffer)))
       (unwind-protect (progn (set-buffer ,buffer) ,@body) (set-buffer ,old)))))

(defun wsel--error (form)
  "The error FORM signals, or (none)."
  (condition-case err (progn (eval form t) '(none)) (error err)))

(define-test reselecting-records-but-keeps-point
  (let* ((w (selected-window)) (count (window-use-time w)) (b (get-buffer-create "wsel-reselect")))
    (set-window-buffer w b)
    (wsel--in b (insert "0123456789") (goto-char 4))
    (select-window w)
    ;; Another selection with NORECORD nil counts and puts the buffer first.
    (check (> (window-use-time w) count))
    (check (eq (car (buffer-list)) b))
    (check (= (window-point w) 4))
    (let ((time (window-use-time w)))
      (dolist (norecord '(t mark-for-redisplay))
        (select-window w norecord)
        ;; Any non-nil NORECORD leaves the use time alone.
        (check (= (window-use-time w) time))))
    (check-not (window-bump-use-time w))
    (set-window-buffer w "*scratch*")))

(define-test buffer-list-update-sees-the-selection-made
  (let* ((w (selected-window)) (seen nil) (b (get-buffer-create "wsel-hook")))
    (set-window-buffer w b)
    (let ((buffer-list-update-hook (list (lambda () (push (list (current-buffer) (window-use-time w)) seen)))))
      (select-window w))
    (check (equal (car seen) (list b (window-use-time w))))
    (set-window-buffer w "*scratch*")))

(define-test points-and-starts
  (let* ((w (selected-window)) (b (get-buffer-create "wsel-points")))
    (set-window-buffer w b)
    (wsel--in b (insert "abcdefghij") (narrow-to-region 3 8))
    ;; The selected window's point is its buffer's; set-window-point moves it.
    (check (= (set-window-point w 5) 5))
    (check (= (window-point w) 5))
    (check (= (wsel--in b (point)) 5))
    ;; From another current buffer the position is clipped to the restriction.
    (wsel--in "*scratch*"
      (check (= (set-window-point w 100) 100))
      (check (= (window-point w) 8)))
    (check (= (set-window-start w 1) 1))
    (check (= (window-start w) 3))
    (check (= (window-end w) 11))
    (check-not (window-old-buffer w))
    (wsel--in b (widen))
    (set-window-buffer w "*scratch*")))

(define-test selection-errors
  ;; Each row: a form and the error it signals.
  (dolist (row '(((select-window 'x) (wrong-type-argument window-live-p x))
                 ((window-point 3) (wrong-type-argument window-live-p 3))
                 ((window-buffer 3) (wrong-type-argument windowp 3))
                 ((set-frame-selected-window 'f (selected-window)) (wrong-type-argument frame-live-p f))
                 ((set-frame-selected-window nil 'w) (wrong-type-argument window-live-p w))))
    (check (equal (wsel--error (car row)) (car (cdr row))))))

;;; window_selection_test.ol ends here
