;;; frame_parameters_test.ol --- the parameters of the initial frame and its buffer lists  -*- lexical-binding: t -*-

(define-test initial-parameters
  (let ((params (frame-parameters)))
    ;; Each row: a parameter and its value from the alist and from frame-parameter.
    (dolist (row '((name "F1") (width 80) (height 25) (minibuffer t) (menu-bar-lines 1)
                   (tab-bar-lines 0) (modeline t) (unsplittable nil) (font "tty")
                   (foreground-color "unspecified-fg") (background-color "unspecified-bg")
                   (line-spacing 0) (vertical-scroll-bars nil) (horizontal-scroll-bars nil)))
      (check (equal (frame-parameter nil (car row)) (car (cdr row))))
      (unless (memq (car row) '(line-spacing vertical-scroll-bars horizontal-scroll-bars))
        (check (equal (cdr (assq (car row) params)) (car (cdr row))))))
    (check (equal (cdr (assq 'buffer-list params)) (list (get-buffer "*scratch*"))))
    ;; A fresh copy each time.
    (setcdr (assq 'width params) 3)
    (check (equal (frame-parameter nil 'width) 80)))
  (modify-frame-parameters nil '((frame-test-p . 1) (frame-test-p . 2)))
  (check (equal (frame-parameter nil 'frame-test-p) 1))
  (modify-frame-parameters nil '((name . "mine")))
  (check (equal (frame-parameter nil 'name) "mine"))
  (check-error error (modify-frame-parameters nil '((name . "F9"))))
  (check (equal (frame-parameter nil 'name) "mine"))
  (modify-frame-parameters nil '((name)))  ; a generated name again
  (check (equal (substring (frame-parameter nil 'name) 0 1) "F"))
  (check (> (string-to-number (substring (frame-parameter nil 'name) 1)) 1))
  (check (equal (get 'menu-bar-lines 'x-frame-parameter) 15))
  (check (equal (get 'background-color 'x-frame-parameter) 2))
  (check (equal (get 'shaded 'x-frame-parameter) 50))
  (check (featurep 'move-toolbar)))

(define-test frame-buffer-lists
  (let* ((f (selected-frame))
         (a (get-buffer-create "frame-test-a"))
         (b (get-buffer-create "frame-test-b"))
         (d (get-buffer-create "frame-test-d"))
         (shown (get-buffer "*scratch*")))
    (modify-frame-parameters f (list (cons 'buffer-list (list shown b d)) '(buried-buffer-list)))
    (bury-buffer-internal a)
    (check (equal (frame-parameter f 'buried-buffer-list) (list a)))
    ;; The frame's own buffers first, the buried ones last.
    (let ((all (buffer-list f)))
      (check (equal (list (car all) (car (cdr all)) (car (cdr (cdr all)))) (list shown b d)))
      (check (eq (car (nreverse all)) a)))
    ;; The frame's own list comes first; a buffer the selected window shows
    ;; is chosen only when a shown one will do.
    (check (eq (other-buffer d) b))
    (check (eq (other-buffer d t) shown))
    ;; The frame's predicate rules out buffers.
    (modify-frame-parameters f (list (cons 'buffer-predicate (lambda (buf) (eq buf a)))))
    (check (eq (other-buffer d) a))
    (modify-frame-parameters f '((buffer-predicate)))
    ;; Killing the buffer a window shows gives the window another; the frame forgets it.
    (set-window-parameter (selected-window) 'frame-test-before (prin1-to-string (selected-window)))
    (kill-buffer shown)
    (check (window-live-p (selected-window)))
    (check-not (equal (prin1-to-string (selected-window)) (window-parameter nil 'frame-test-before)))
    (check-not (memq shown (frame-parameter f 'buffer-list)))
    (kill-buffer a)
    (check-not (frame-parameter f 'buried-buffer-list))
    (kill-buffer b)
    (kill-buffer d)))
