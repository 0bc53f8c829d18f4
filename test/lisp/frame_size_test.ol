;;; frame_size_test.ol --- the initial frame's size, position and size history  -*- lexical-binding: t -*-

(define-test frame-size-primitives
  (let ((f (selected-frame)) (root (frame-root-window)) (mini (minibuffer-window)))
    ;; Each row: a size call, then the text columns and lines, native lines,
    ;; and the root window's top line and height and the mini-window's top line.
    (dolist (row '(((set-frame-height nil 200) 80 200 201 1 199 200)
                   ((set-frame-height nil 0) 80 3 4 1 2 3)
                   ((set-frame-width nil 1) 2 3 4 1 2 3)
                   ((set-frame-size nil 100 30) 100 30 31 1 29 30)
                   ((set-frame-size nil 80 24) 80 24 25 1 23 24)))
      (check (null (eval (car row) t)))
      (check (equal (list (car row) (frame-text-cols f) (frame-text-lines f) (frame-native-height f)
                          (window-top-line root) (window-pixel-height root) (window-top-line mini))
                    row)))
    (check (= (window-pixel-width root) 80))
    (check (= (window-pixel-width mini) 80))
    ;; Each row: a call and the error it gets.
    (dolist (row '(((set-frame-height nil 'a) wrong-type-argument) ((set-frame-height nil 1.5) wrong-type-argument)
                   ((set-frame-width nil 2147483648) args-out-of-range)
                   ((set-frame-size nil 10 (expt 2 70)) args-out-of-range)
                   ((set-frame-size nil 10 -2147483649 t) args-out-of-range)
                   ((set-frame-height 'x 10) wrong-type-argument)
                   ((set-frame-position nil 1.5 0) wrong-type-argument)
                   ((set-frame-position nil 0 2147483648) args-out-of-range)))
      (check (equal (list (car row) (condition-case err (eval (car row) t) (error (car err)))) row)))
    (check (equal (frame-text-lines f) 24))
    (check (equal (frame-position) '(0 . 0)))
    (check (eq (set-frame-position nil 10 20) t))))

(define-test frame-size-history
  (let ((f (selected-frame)))
    (setq frame-size-history '(3))
    (set-frame-height nil 20)
    (set-frame-height nil 21)
    (set-frame-width nil 70)
    (set-frame-width nil 80)
    (check (= (length frame-size-history) 4))
    (check (= (car frame-size-history) 0))
    ;; Newest first: the change to 70 columns; the fourth call found the count spent.
    (check (equal (nth 1 frame-size-history)
                  (list (list f 5 1 'width) '(80 21 70 21) '(80 21 70 21) '(80 22 70 22) '(80 21 70 21)
                        '(2 3 nil nil))))
    (check (equal (car (nth 3 frame-size-history)) (list f 5 1 'height)))
    (setq frame-size-history nil)
    (set-frame-size nil 80 24)
    (check-not frame-size-history)))

(define-test size-commands-read-their-number
  ;; Each row: the prefix argument, what is typed, and the size the command gets.
  (dolist (row '((nil "30\n" 30) (nil "\n" 80) (12 "30\n" 12)))
    (let ((input (make-temp-file-internal "/tmp/rerid-frame-size-input" nil "" (nth 1 row))))
      (unwind-protect
          (save-current-buffer
            (set-buffer (get-buffer-create " frame-size-child"))
            (erase-buffer)
            (call-process (expand-file-name invocation-name invocation-directory) input t nil "--batch" "--eval"
                          (format "(let* ((current-prefix-arg %S) (v (cdr (set-frame-property--interactive \"Frame width: \" 80)))) (princ \"=>\") (prin1 v))"
                                  (car row)))
            (check (equal (list row (car (read-from-string (buffer-string) (+ 2 (string-search "=>" (buffer-string))))))
                          (list row (list (nth 2 row))))))
        (delete-file input)))))
