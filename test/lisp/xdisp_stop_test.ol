;;; xdisp_stop_test.ol --- invisible text, overlay strings, prefixes and fontification as display meets them  -*- lexical-binding: t -*-

(defmacro xdisp-invisible--in (text &rest body)
  "Run BODY with a fresh buffer holding TEXT shown in the selected window."
  `(let ((old (window-buffer)) (b (get-buffer-create " invisible-test")))
     (unwind-protect
         (progn (set-buffer b) (erase-buffer) (insert ,text)
                (set-window-buffer nil b) ,@body)
       (set-window-buffer nil old) (set-buffer old)
       (if (buffer-live-p b) (kill-buffer b)))))

(define-test invisible-p-on-values-under-each-spec
  ;; Each case: the spec, the value, what `invisible-p' answers.
  (dolist (c '((t foo t) (t nil nil) (t (a b) t)
               ((foo) foo t) ((foo) bar nil) ((foo) (bar foo) t) ((foo) (bar baz) nil)
               (((foo . t)) foo 2) (((foo . t)) (bar foo) 2) (((foo)) foo t)
               ((bar (foo . t)) (foo bar) 2) ((bar (foo . t)) (bar foo) t) (nil foo nil)))
    (xdisp-invisible--in ""
      (setq buffer-invisibility-spec (nth 0 c))
      (check (equal (list c (invisible-p (nth 1 c))) (list c (nth 2 c)))))))

(define-test invisible-p-on-positions-and-markers
  (xdisp-invisible--in "abcdef"
    (setq buffer-invisibility-spec '(foo (bar . t)))
    (put-text-property 2 3 'invisible 'foo)
    (overlay-put (make-overlay 4 5) 'invisible 'bar)
    (dolist (c '((1 nil) (2 t) (3 nil) (4 2) (5 nil)))
      (check (equal (list c (invisible-p (car c))) (list c (nth 1 c))))
      (check (equal (list c (invisible-p (copy-marker (car c)))) (list c (nth 1 c)))))
    ;; A negative number is a property value, not a position.
    (check-not (invisible-p -1))))

(define-test hidden-text-takes-no-room
  ;; Each case: the spec, the value on "XX" in "aXXb", the width shown.
  (dolist (c '((t foo 2) ((foo) foo 2) (((foo . t)) foo 5) ((foo) bar 4)))
    (xdisp-invisible--in "aXXb"
      (setq buffer-invisibility-spec (nth 0 c))
      (put-text-property 2 4 'invisible (nth 1 c))
      (check (equal (list c (car (window-text-pixel-size nil nil nil t)))
                    (list c (nth 2 c)))))))

(define-test overlay-strings-and-prefixes-take-room
  (xdisp-invisible--in "abc"
    (let ((o (make-overlay 2 2)))
      (overlay-put o 'before-string "<<")
      (overlay-put o 'after-string ">")
      (check (equal (window-text-pixel-size nil nil nil t) '(6 . 1)))
      (overlay-put o 'window (minibuffer-window))
      (check (equal (window-text-pixel-size nil nil nil t) '(3 . 1)))))
  ;; Each line's width alone: the variable, or the property at the line's start overriding it.
  (xdisp-invisible--in "abc\ndef"
    (set (make-local-variable 'line-prefix) "> ")
    (let ((widths (lambda () (list (car (window-text-pixel-size nil 1 4 t))
                                   (car (window-text-pixel-size nil 5 nil t))))))
      (check (equal (funcall widths) '(5 5)))
      (put-text-property 1 2 'line-prefix ">>>")
      (check (equal (funcall widths) '(6 5)))
      (put-text-property 5 6 'line-prefix "")
      (check (equal (funcall widths) '(6 3)))
      (setq line-prefix nil)
      (put-text-property 1 2 'line-prefix nil)
      (check (equal (funcall widths) '(3 3))))))

(define-test a-fontification-function-killing-its-buffer-is-an-error
  (xdisp-invisible--in "abc"
    (set (make-local-variable 'fontification-functions)
         (list (lambda (_pos) (kill-buffer (current-buffer)))))
    (check-error error (window-text-pixel-size nil nil nil t))))

(define-test a-fontification-function-killing-its-buffer-during-redisplay
  ;; Redisplay survives it and lays the window out with the buffer it now shows.
  (let ((b (get-buffer-create " killed-while-shown")) (old (window-buffer)))
    (set-buffer b)
    (insert "doomed text")
    (set-window-buffer nil b)
    (set (make-local-variable 'fontification-functions)
         (list (lambda (_pos) (kill-buffer (current-buffer)))))
    (let ((redisplay-skip-initial-frame nil)) (redisplay t))
    (check-not (buffer-live-p b))
    (check (buffer-live-p (window-buffer)))
    (let ((redisplay-skip-initial-frame nil)) (redisplay t))
    (check (<= (window-start) (window-point) (window-end)))
    (set-window-buffer nil old)))
