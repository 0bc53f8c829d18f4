;;; window_lists_test.ol --- cycling the windows of the initial frame, finding a buffer's window, forcing updates  -*- lexical-binding: t -*-

(define-test one-window-cycles-to-itself
  (let ((w (selected-window)) (mini (minibuffer-window)))
    ;; Each row: MINIBUF, ALL-FRAMES and the window next and previous give.
    (dolist (row `((nil nil ,w) (lambda nil ,w) (t nil ,mini) (t t ,mini) (nil t ,w) (nil visible ,w)
                   (nil 0 ,w) (t ,(selected-frame) ,mini) (nil bogus ,w)))
      (check (eq (next-window w (car row) (car (cdr row))) (car (cdr (cdr row)))))
      (check (eq (previous-window w (car row) (car (cdr (cdr row)))) (car (cdr (cdr row))))))
    (check (eq (next-window mini t) w))
    (check (eq (previous-window mini t) w))
    (check (equal (window-list) (list w)))
    (check (equal (window-list nil t) (list w mini)))
    (check (equal (window-list nil t mini) (list mini w)))
    ;; A window that is no candidate leads no rotation.
    (check (equal (window-list-1 mini 'lambda) (list w)))
    (check (equal (window-list-1 mini t) (list mini w)))
    (check (equal (condition-case err (window-list nil nil 'x) (error err)) '(wrong-type-argument windowp x)))
    (check (equal (condition-case err (next-window 'x) (error err)) '(wrong-type-argument window-live-p x)))))

(define-test get-buffer-window-finds-shown-buffers
  (let ((w (selected-window)) (b (get-buffer-create "wlist-shown")))
    (check-not (get-buffer-window b))
    (set-window-buffer w b)
    (check (eq (get-buffer-window b) w))
    (check (eq (get-buffer-window "wlist-shown" t) w))
    (set-buffer b)
    (check (eq (get-buffer-window) w))
    (check-not (get-buffer-window "wlist-no-such-buffer"))
    ;; The inactive mini-window's buffer is never found there.
    (check-not (get-buffer-window (window-buffer (minibuffer-window)) t))
    (set-window-buffer w "*scratch*")
    (set-buffer "*scratch*")
    (check-not (get-buffer-window b))
    (kill-buffer b)
    (check-not (get-buffer-window b))))

(define-test force-window-update-answers
  (let ((w (selected-window)) (hidden (get-buffer-create "wlist-hidden")) (dead (get-buffer-create "wlist-dead")))
    (kill-buffer dead)
    ;; Each row: the object and the answer.
    (dolist (row `((nil t) (,w t) (,(window-buffer w) t) (,(buffer-name (window-buffer w)) t) (,hidden nil)
                   ("wlist-hidden" nil) (,dead nil) ("wlist-no-such-buffer" nil) (3 nil)))
      (check (equal (list (car row) (force-window-update (car row))) row)))
    (kill-buffer hidden)))

;;; window_lists_test.ol ends here
