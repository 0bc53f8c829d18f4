;;; frame_selection_test.ol --- selecting, hiding and raising the initial frame, and its mouse  -*- lexical-binding: t -*-

(defun fsel--error (form)
  "The error FORM signals, or (none)."
  (condition-case err (progn (eval form t) '(none)) (error err)))

(define-test the-sole-frame
  (let ((f (selected-frame)) (w (selected-window)))
    (check (eq (select-frame f) f))
    (check (eq (selected-window) w))
    (check (eq (handle-switch-frame (list 'switch-frame f)) f))
    ;; The only visible frame stays unless FORCE.
    (check (equal (fsel--error '(make-frame-invisible))
                  '(error "Attempt to make invisible the sole visible or iconified frame")))
    (check-not (make-frame-invisible nil t))
    (check (eq (make-frame-visible) f))
    (check (eq (frame-visible-p f) t))
    (dolist (form '((iconify-frame) (lower-frame) (raise-frame) (redirect-frame-focus nil)))
      (check-not (eval form t)))
    (check (eq (selected-frame) f))
    (check-not (frame-focus f))))

(define-test the-mouse-of-a-text-terminal
  (let ((f (selected-frame)))
    (check (equal (mouse-position) (list f nil)))
    (check (equal (mouse-pixel-position) (list f nil)))
    (let ((mouse-position-function (lambda (pos) (cons 'seen pos))))
      (check (equal (mouse-position) (list 'seen f nil))))
    (check-not (set-mouse-position f 3 4))
    (check-not (set-mouse-pixel-position f 3 4))
    (check (eq (selected-frame) f))))

(define-test frame-selection-errors
  ;; Each row: a form and the error it signals.
  (dolist (row '(((select-frame 'x) (wrong-type-argument frame-live-p x))
                 ((handle-switch-frame '(switch-frame x)) (wrong-type-argument framep x))
                 ((redirect-frame-focus nil 'x) (wrong-type-argument frame-live-p x))
                 ((make-frame-visible 'x) (wrong-type-argument frame-live-p x))
                 ((set-mouse-position nil 1 1) (wrong-type-argument frame-live-p nil))
                 ((set-mouse-position (selected-frame) 4294967296 1) (args-out-of-range 4294967296 -2147483648 2147483647))
                 ((set-mouse-position (selected-frame) 1 'y) (wrong-type-argument integerp y))
                 ((x-focus-frame nil) (error "Window system frame should be used"))))
    (check (equal (fsel--error (car row)) (car (cdr row))))))

;;; frame_selection_test.ol ends here
