;;; window_buffers_test.ol --- showing buffers in the initial frame's window: dedication, margins kept, killed buffers, scroll functions  -*- lexical-binding: t -*-

;; Defined by the display code's variables, which do not exist yet.
(defvar window-scroll-functions nil)

(defun wbuf--error (form)
  "The error FORM signals, or (none)."
  (condition-case err (progn (eval form t) '(none)) (error err)))

(defmacro wbuf--in (buffer &rest body)
  "Run BODY with BUFFER current, then make the previous buffer current again."
  (let ((old (make-symbol "old")))
    `(let ((,old (current-buffer)))
       (unwind-protect (progn (set-buffer ,buffer) ,@body) (set-buffer ,old)))))

(define-test set-window-buffer-rules
  (let* ((w (selected-window)) (a (get-buffer-create "wsel-a")) (b (get-buffer-create "wsel-b")))
    (set-window-buffer w a)
    (wbuf--in a (insert (make-string 50 ?x)) (goto-char 20))
    (set-window-start w 10)
    (set-window-hscroll w 7)
    ;; The same buffer again: start, point and scrolling are reset unless KEEP-MARGINS.
    (set-window-buffer w a t)
    (check (= (window-hscroll w) 7))
    (check (= (window-start w) 10))
    (set-window-buffer w a)
    (check (= (window-hscroll w) 0))
    ;; A dedication other than t is cleared; the buffer shown goes on the history.
    (set-window-dedicated-p w 'side)
    (set-window-buffer w b)
    (check-not (window-dedicated-p w))
    (check (eq (car (car (window-prev-buffers w))) a))
    (check (eq (window-buffer w) b))
    (check (eq (window-buffer) b))
    (set-window-dedicated-p w t)
    ;; Messages come out with curved quotes.
    (check (equal (wbuf--error `(set-window-buffer ,w ,a)) '(error "Window is dedicated to \u2018wsel-b\u2019")))
    ;; A dedicated window may show its own buffer again.
    (check-not (set-window-buffer w b))
    (set-window-dedicated-p w nil)
    (let ((dead (get-buffer-create "wsel-dead")))
      (kill-buffer dead)
      (check (equal (wbuf--error `(set-window-buffer ,w ,dead)) '(error "Attempt to display deleted buffer"))))
    (check (equal (wbuf--error `(set-window-buffer ,w "wsel-none")) '(wrong-type-argument bufferp nil)))
    (check (eq (car (wbuf--error '(set-window-buffer 'x "*scratch*"))) 'wrong-type-argument))
    (set-window-buffer w "*scratch*")))

(define-test killing-the-shown-buffer
  (let* ((w (selected-window)) (b (get-buffer-create "wsel-killed")))
    (set-window-buffer w b)
    (kill-buffer b)
    (check (window-live-p w))
    (check-not (eq (window-buffer w) b))
    (check (buffer-live-p (window-buffer w)))))

(define-test scroll-functions
  (let* ((w (selected-window)) (seen nil))
    (let ((window-scroll-functions (list (lambda (win start) (push (list win start) seen)))))
      (set-window-buffer w "*scratch*")
      (check (equal (car seen) (list w (window-start w))))
      (check-not (run-window-scroll-functions))
      (check (equal (car seen) (list nil (window-start w)))))))

;;; window_buffers_test.ol ends here
