;; x11: --wm openbox
;;; xfns_monitors_wm_test.ol --- frame edges and stacking under a reparenting window manager  -*- lexical-binding: t -*-

(load (concat harness-fixtures "x-geometry.ol") nil t)

(defun wm-extents (frame)
  "The manager's _NET_FRAME_EXTENTS of FRAME (LEFT RIGHT TOP BOTTOM), from xprop; nil until set."
  (let ((text (xgeo-output "xprop" "-id" (number-to-string (xgeo-id frame t)) "_NET_FRAME_EXTENTS")))
    (and (string-match "= \\([0-9]+\\), \\([0-9]+\\), \\([0-9]+\\), \\([0-9]+\\)" text)
         (mapcar (lambda (i) (string-to-number (xgeo-match i text))) '(1 2 3 4)))))

(defun wm-managed-frame (name &rest parms)
  (let ((f (apply #'xgeo-frame name parms)))
    (xgeo-wait (lambda () (wm-extents f)))
    f))

(defvar wm-a (wm-managed-frame "wm-a" '(left . 100) '(top . 120)))
(defvar wm-b (wm-managed-frame "wm-b" '(left . 500) '(top . 300)))

(define-test edges-include-the-decorations
  (dolist (f (list wm-a wm-b))
    (let* ((e (wm-extents f)) (l (nth 0 e)) (r (nth 1 e)) (top (nth 2 e)) (b (nth 3 e))
           (info (xgeo-window-info (xgeo-id f t)))
           (x (nth 0 info)) (y (nth 1 info)) (w (nth 2 info)) (h (nth 3 info))
           (g (x-frame-geometry f)))
      ;; A manager that draws a title bar.
      (check (> top 0))
      (check (equal (x-frame-edges f 'native-edges) (list x y (+ x w) (+ y h))))
      (check (equal (x-frame-edges f 'inner-edges) (list x y (+ x w) (+ y h))))
      (check (equal (x-frame-edges f 'outer-edges) (list (- x l) (- y top) (+ x w r) (+ y h b))))
      (check (equal (cdr (assq 'outer-position g)) (cons (- x l) (- y top))))
      (check (equal (cdr (assq 'outer-size g)) (cons (+ l w r) (+ top h b))))
      (check (equal (cdr (assq 'external-border-size g)) (cons r b)))
      (check (equal (cdr (assq 'title-bar-size g)) (cons 0 (- top b)))))))

(defun wm-stacking ()
  "Our frames in the manager's stacking list, topmost first (from xprop)."
  (let* ((text (xgeo-output "xprop" "-root" "_NET_CLIENT_LIST_STACKING")) (start 0) (order nil))
    (while (string-match "0x\\([0-9a-f]+\\)" text start)
      (let ((id (string-to-number (xgeo-match 1 text) 16)))
        (dolist (f (list wm-a wm-b)) (if (= id (xgeo-id f t)) (setq order (cons f order)))))
      (setq start (match-end 0)))
    order))

(define-test stacking-as-the-manager-lists-it
  (dolist (above '(t nil t))
    (x-frame-restack wm-a wm-b above)
    (let ((wanted (if above (list wm-a wm-b) (list wm-b wm-a))))
      (check (equal (xgeo-wait (lambda () (and (equal (wm-stacking) wanted) wanted))) wanted))
      (let ((order nil))
        (dolist (f (x-frame-list-z-order (frame-terminal wm-a))) (if (memq f (list wm-a wm-b)) (setq order (cons f order))))
        (check (equal (nreverse order) wanted))))))

(define-test the-managers-work-area
  (let* ((text (xgeo-output "xprop" "-root" "_NET_WORKAREA"))
         (area (and (string-match "= \\([0-9]+\\), \\([0-9]+\\), \\([0-9]+\\), \\([0-9]+\\)" text)
                    (mapcar (lambda (i) (string-to-number (xgeo-match i text))) '(1 2 3 4)))))
    (check area)
    (check (equal (cdr (assq 'workarea (frame-monitor-attributes wm-a))) area))))

;;; xfns_monitors_wm_test.ol ends here
