;; x11: --size 2560x1024
;;; xfns_monitors_xinerama_test.ol --- two monitors side by side: frames and tooltips on them  -*- lexical-binding: t -*-

;; The server's screen is split into two monitors, which it reports as
;; Xinerama heads.
(call-process "xrandr" nil nil nil "--setmonitor" "left" "1280/325x1024/260+0+0" "screen")
(call-process "xrandr" nil nil nil "--setmonitor" "right" "1280/325x1024/260+1280+0" "none")
(load (concat harness-fixtures "x-geometry.ol") nil t)

;; Each frame's place on the screens of 1280 x 1024, side by side.
(defvar xin-left (xgeo-frame "xin-left" '(left . 100) '(top . 100)))
(defvar xin-right (xgeo-frame "xin-right" '(left . 1300) '(top . 100)))
(defvar xin-straddling (xgeo-frame "xin-straddling" '(left . 1250) '(top . 500)))
(defvar xin-far-right (xgeo-frame "xin-far-right" '(left . 4000) '(top . 100)))
(defvar xin-far-below (xgeo-frame "xin-far-below" '(left . 200) '(top . 3000)))

(define-test two-monitors-and-their-frames
  (xgeo-set-root "_NET_CURRENT_DESKTOP" "CARDINAL" '(0))
  (xgeo-set-root "_NET_WORKAREA" "CARDINAL" '(0 30 2560 994))
  (let* ((monitors (x-display-monitor-attributes-list xin-left))
         (first (nth 0 monitors)) (second (nth 1 monitors)))
    (check (= (length monitors) 2))
    (check (equal (mapcar (lambda (m) (cdr (assq 'source m))) monitors) '("Xinerama" "Xinerama")))
    (check (equal (mapcar (lambda (m) (assq 'name m)) monitors) '(nil nil)))
    (check (equal (cdr (assq 'geometry first)) '(0 0 1280 1024)))
    (check (equal (cdr (assq 'geometry second)) '(1280 0 1280 1024)))
    ;; Millimetres in the screen's proportion.
    (let ((mm (lambda (pixels mm total) (truncate (+ (* pixels (/ (float mm) total)) 0.5)))))
      (check (equal (cdr (assq 'mm-size second))
                    (list (funcall mm 1280 (x-display-mm-width xin-left) 2560)
                          (funcall mm 1024 (x-display-mm-height xin-left) 1024)))))
    ;; The desktop's work area only narrows the first monitor.
    (check (equal (cdr (assq 'workarea first)) '(0 30 1280 994)))
    (check (equal (cdr (assq 'workarea second)) '(1280 0 1280 1024)))
    ;; (FRAME MONITOR): by the larger overlap, else the nearer monitor.
    (dolist (case (list (list xin-left first) (list xin-right second) (list xin-straddling second)
                        (list xin-far-right second) (list xin-far-below first)))
      (let ((on (cdr (assq 'frames (nth 1 case)))) (off (cdr (assq 'frames (if (eq (nth 1 case) first) second first)))))
        (check (equal (list (frame-parameter (car case) 'name) (and (memq (car case) on) t) (memq (car case) off))
                      (list (frame-parameter (car case) 'name) t nil))))
      (check (equal (frame-monitor-attributes (car case)) (nth 1 case)))))
  (xgeo-set-root "_NET_WORKAREA" nil nil)
  (xgeo-set-root "_NET_CURRENT_DESKTOP" nil nil))

(defun xin-tip-x (x y &optional dx)
  "Where a tooltip goes when the pointer is at X, Y: its outer left edge."
  (let ((tooltip-reuse-hidden-frame nil)) (x-hide-tip))
  (call-process "xdotool" nil nil nil "mousemove" (number-to-string x) (number-to-string y))
  (x-show-tip "Tip" xin-left nil nil dx)
  (let ((id nil))
    (dolist (child (xgeo-root-children))
      (if (string-match "_TOOLTIP" (xgeo-output "xprop" "-id" (number-to-string child) "_NET_WM_WINDOW_TYPE"))
          (setq id child)))
    (list (nth 0 (xgeo-window-info id)) (nth 2 (xgeo-window-info id)))))

(define-test tooltips-stay-on-the-pointers-monitor
  ;; Just inside a monitor's left edge with a leftward DX: at that edge.
  (check (= (car (xin-tip-x 1283 500 -5)) 1280))
  (check (= (car (xin-tip-x 3 500 -5)) 0))
  ;; Near the first monitor's right edge: left of the pointer, not across.
  (let ((placed (xin-tip-x 1275 500)))
    (check (= (car placed) (- 1275 (nth 1 placed) 5))))
  (check (= (car (xin-tip-x 1400 500)) 1405))
  (let ((tooltip-reuse-hidden-frame nil)) (x-hide-tip)))

;;; xfns_monitors_xinerama_test.ol ends here
