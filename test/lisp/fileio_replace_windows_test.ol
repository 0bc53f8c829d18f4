;;; fileio_replace_windows_test.ol --- replace mode: window points, ranges, reverting a visited buffer  -*- lexical-binding: t -*-

(load (concat harness-fixtures "fileio-helpers.ol") nil t)

(define-test replace-with-range
  (let ((f (fio-put (fio-file "range") "0123456789")))
    (fio-in-buffer
      (insert "2345")
      (check (equal (insert-file-contents f nil 2 6 t) (list f 0)))
      (check (equal (buffer-string) "2345"))
      (check (equal (insert-file-contents f nil 2 7 t) (list f 1)))
      (check (equal (buffer-string) "23456")))))

(define-test replace-visiting-revert
  (let ((f (fio-put (fio-file "revert") "text\n")))
    (fio-in-buffer
      (insert-file-contents f t)
      (goto-char (point-max))
      (insert "more")
      (check (buffer-modified-p))
      (check (equal (insert-file-contents f t nil nil t) (list f 0)))
      (check (equal (buffer-string) "text\n"))
      (check-not (buffer-modified-p)))))

;; get-buffer-window-list belongs to the window library: the test's own
;; gives the one window showing the buffer.
(define-test window-points-move-in-proportion
  (load (concat harness-fixtures "window-helpers.ol") nil t)
  (let* ((f (fio-put (fio-file "winpt") "head\nNEW MIDDLE TEXT\ntail\n"))
         (w (window-test-split (selected-window) (/ (window-pixel-height (selected-window)) 2) 'below)))
    (fset 'get-buffer-window-list (lambda (_buf _minibuf _frames) (list w)))
    (unwind-protect
        ;; (OLD-WINDOW-POINT NEW): the middle "old" (6..9] becomes 15 characters.
        (dolist (row '((8 16) (7 11) (12 24) (3 3) (9 21)))
          (fio-in-buffer
            (insert "head\nold\ntail\n")
            (set-window-buffer w (current-buffer))
            (set-window-point w (car row))
            (goto-char 2)
            (check (equal (insert-file-contents f nil nil nil t) (list f 15)))
            (check (equal (list (car row) (window-point w)) (list (car row) (nth 1 row))))
            (check (= (point) 2))))
      (fmakunbound 'get-buffer-window-list)
      (delete-window w))))

;;; fileio_replace_windows_test.ol ends here
