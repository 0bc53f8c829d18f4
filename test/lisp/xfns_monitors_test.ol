;; x11: --no-xinerama
;;; xfns_monitors_test.ol --- monitors, frame edges, stacking and translation without a window manager  -*- lexical-binding: t -*-

(load (concat harness-fixtures "x-geometry.ol") nil t)

(defvar mon-a (xgeo-frame "mon-a" '(left . 100) '(top . 80)))
(defvar mon-b (xgeo-frame "mon-b" '(left . 400) '(top . 300)))

(define-test one-combined-screen-and-its-work-area
  (let ((monitors (x-display-monitor-attributes-list mon-a)))
    (check (= (length monitors) 1))
    (let ((m (car monitors)))
      (check (equal (cdr (assq 'geometry m)) '(0 0 1280 1024)))
      (check (equal (cdr (assq 'name m)) "combined screen"))
      (check (equal (cdr (assq 'source m)) "fallback"))
      (check (memq mon-a (cdr (assq 'frames m))))
      (check (memq mon-b (cdr (assq 'frames m))))
      (check (= (length (cdr (assq 'mm-size m))) 2))))
  (check (equal (cdr (assq 'name (frame-monitor-attributes mon-b))) "combined screen"))
  ;; (CURRENT-DESKTOP WORKAREA-PROPERTY WANTED): the current desktop's four
  ;; numbers, else the geometry when either property is missing or malformed.
  (dolist (case '(((1) ("CARDINAL" (0 0 1280 1024 10 20 1200 900)) (10 20 1200 900))
                  ((0) ("CARDINAL" (5 6 700 800 10 20 1200 900)) (5 6 700 800))
                  ((2) ("CARDINAL" (5 6 700 800 10 20 1200 900)) (0 0 1280 1024))
                  ((0) ("CARDINAL" (5 6 700)) (0 0 1280 1024))
                  ((0) ("ATOM" (5 6 700 800)) (0 0 1280 1024))
                  (nil ("CARDINAL" (5 6 700 800)) (0 0 1280 1024))))
    (xgeo-set-root "_NET_CURRENT_DESKTOP" "CARDINAL" (nth 0 case))
    (xgeo-set-root "_NET_WORKAREA" (car (nth 1 case)) (car (cdr (nth 1 case))))
    (check (equal (list case (cdr (assq 'workarea (car (x-display-monitor-attributes-list mon-a)))))
                  (list case (nth 2 case)))))
  (xgeo-set-root "_NET_CURRENT_DESKTOP" nil nil)
  (xgeo-set-root "_NET_WORKAREA" nil nil))

(define-test edges-agree-with-the-server
  (let* ((info (xgeo-window-info (xgeo-id mon-a t)))
         (x (nth 0 info)) (y (nth 1 info)) (w (nth 2 info)) (h (nth 3 info))
         (native (list x y (+ x w) (+ y h))))
    (check (equal (list x y) '(100 80)))
    ;; No manager: all three kinds but the inner one are the window itself.
    (check (equal (x-frame-edges mon-a 'outer-edges) native))
    (check (equal (x-frame-edges mon-a 'native-edges) native))
    (check (equal (x-frame-edges mon-a 'no-such-type) native))
    (check (equal (x-frame-edges mon-a) native))
    (check (equal (frame-edges mon-a 'outer-edges) native))
    (check (equal (x-frame-edges mon-a 'inner-edges) native))
    (let ((g (x-frame-geometry mon-a)))
      (check (equal (mapcar #'car g)
                    '(outer-position outer-size external-border-size outer-border-width title-bar-size
                      menu-bar-external menu-bar-size tab-bar-size tool-bar-external tool-bar-position
                      tool-bar-size internal-border-width)))
      (check (equal (cdr (assq 'outer-position g)) (cons x y)))
      (check (equal (cdr (assq 'outer-size g)) (cons w h)))
      (check (equal (cdr (assq 'external-border-size g)) '(0 . 0)))
      (check (equal (cdr (assq 'title-bar-size g)) '(0 . 0))))
    ;; Internal borders narrow the inner edges only.
    (modify-frame-parameters mon-a '((internal-border-width . 4)))
    (x-window-property "WM_NAME" mon-a)
    (let* ((info (xgeo-window-info (xgeo-id mon-a t)))
           (x (nth 0 info)) (y (nth 1 info)) (w (nth 2 info)) (h (nth 3 info)))
      (check (equal (x-frame-edges mon-a 'inner-edges) (list (+ x 4) (+ y 4) (- (+ x w) 4) (- (+ y h) 4))))
      (check (equal (cdr (assq 'internal-border-width (x-frame-geometry mon-a))) 4)))
    (modify-frame-parameters mon-a '((internal-border-width . 0)))
    ;; Decorations a manager that does not reparent says it draws.
    (x-change-window-property "_NET_FRAME_EXTENTS" '(3 5 20 7) mon-a "CARDINAL" 32 t)
    (let* ((info (xgeo-window-info (xgeo-id mon-a t)))
           (x (nth 0 info)) (y (nth 1 info)) (w (nth 2 info)) (h (nth 3 info)))
      (check (equal (x-frame-edges mon-a 'outer-edges) (list (- x 3) (- y 20) (+ x w 5) (+ y h 7))))
      (check (equal (x-frame-edges mon-a 'native-edges) (list x y (+ x w) (+ y h))))
      (let ((g (x-frame-geometry mon-a)))
        (check (equal (cdr (assq 'outer-position g)) (cons (- x 3) (- y 20))))
        (check (equal (cdr (assq 'outer-size g)) (cons (+ w 8) (+ h 27))))
        (check (equal (cdr (assq 'external-border-size g)) '(5 . 7)))
        (check (equal (cdr (assq 'title-bar-size g)) '(0 . 13)))))
    (x-delete-window-property "_NET_FRAME_EXTENTS" mon-a (xgeo-id mon-a t)))
  ;; Not an X frame: nothing to tell.
  (check-not (x-frame-edges terminal-frame))
  (check-not (x-frame-geometry terminal-frame))
  (check-not (frame-edges terminal-frame)))

(define-test child-frames-count-from-the-parent
  (let* ((child (xgeo-frame "mon-child" (cons 'parent-frame mon-b) '(left . 30) '(top . 20)
                            '(border-width . 0) '(child-frame-border-width . 2)))
         (parent (x-frame-edges mon-b 'native-edges))
         (info (xgeo-window-info (xgeo-id child t)))
         (edges (x-frame-edges child 'native-edges)))
    (check (equal (list (nth 0 edges) (nth 1 edges)) (list (+ (nth 0 parent) 30) (+ (nth 1 parent) 20))))
    (check (equal edges (list (nth 0 info) (nth 1 info) (+ (nth 0 info) (nth 2 info)) (+ (nth 1 info) (nth 3 info)))))
    (check (equal (x-frame-edges child 'outer-edges) edges))
    (check (equal (cdr (assq 'internal-border-width (x-frame-geometry child))) 2))
    ;; Its parent lists it among its children, in stacking order.
    (let ((second (xgeo-frame "mon-child2" (cons 'parent-frame mon-b) '(left . 5) '(top . 5))))
      (check (equal (x-frame-list-z-order mon-b) (list second child)))
      (x-frame-restack second child nil)
      (check (equal (x-frame-list-z-order mon-b) (list child second)))
      (delete-frame second))
    (delete-frame child)))

(defun mon-order (frames)
  "FRAMES in the order `x-frame-list-z-order' gives, only those named."
  (let ((order nil))
    (dolist (f (x-frame-list-z-order (frame-terminal mon-a)))
      (if (memq f frames) (setq order (cons f order))))
    (nreverse order)))

(define-test stacking-order-from-the-tree
  (x-frame-restack mon-a mon-b t)
  (x-window-property "WM_NAME" mon-a)
  (check (equal (mon-order (list mon-a mon-b)) (list mon-a mon-b)))
  (x-frame-restack mon-a mon-b nil)
  (x-window-property "WM_NAME" mon-a)
  (check (equal (mon-order (list mon-a mon-b)) (list mon-b mon-a)))
  ;; The server's witness agrees.
  (let ((ids (xgeo-root-children)))
    (check (< (length (memq (xgeo-id mon-a t) ids)) (length (memq (xgeo-id mon-b t) ids)))))
  (check-error error (x-frame-restack mon-a terminal-frame)))

(define-test stacking-order-from-the-manager-list
  ;; A manager that lists the stacking: its check window, a frame of its
  ;; own, names itself.  Support is cached while that window lives.
  (let* ((checker (xgeo-frame "mon-check" '(left . 10) '(top . 10)))
         (check-window (xgeo-id checker t)))
    (x-change-window-property "_NET_SUPPORTING_WM_CHECK" (list check-window) checker "WINDOW" 32 t)
    (xgeo-set-root "_NET_SUPPORTING_WM_CHECK" "WINDOW" (list check-window))
    (xgeo-set-root "_NET_SUPPORTED" "ATOM" '("_NET_WM_STATE" "_NET_CLIENT_LIST_STACKING"))
    ;; Bottom first in the list, as the manager keeps it; the opposite of the tree.
    (xgeo-set-root "_NET_CLIENT_LIST_STACKING" "WINDOW" (list (xgeo-id mon-b t) 12345 (xgeo-id mon-a t)))
    (check (equal (x-frame-list-z-order (frame-terminal mon-a)) (list mon-a mon-b)))
    (xgeo-set-root "_NET_CLIENT_LIST_STACKING" "WINDOW" (list (xgeo-id mon-a t) (xgeo-id mon-b t)))
    (check (equal (x-frame-list-z-order (frame-terminal mon-a)) (list mon-b mon-a)))
    (xgeo-set-root "_NET_CLIENT_LIST_STACKING" "CARDINAL" (list (xgeo-id mon-a t) (xgeo-id mon-b t)))
    (check-not (x-frame-list-z-order (frame-terminal mon-a)))
    (xgeo-set-root "_NET_CLIENT_LIST_STACKING" nil nil)
    (check-not (x-frame-list-z-order (frame-terminal mon-a)))
    ;; The manager goes: its check window is destroyed, so the tree answers.
    (dolist (prop '("_NET_SUPPORTING_WM_CHECK" "_NET_SUPPORTED")) (xgeo-set-root prop nil nil))
    (delete-frame checker)
    (x-window-property "WM_NAME" mon-a)
    (check (= (length (mon-order (list mon-a mon-b))) 2))))

(define-test coordinates-between-windows
  (let* ((info (xgeo-window-info (xgeo-id mon-a)))
         (x (nth 0 info)) (y (nth 1 info)))
    (check (equal (x-translate-coordinates mon-a nil nil 7 9 t) (list (+ x 7) (+ y 9) (xgeo-id mon-a t))))
    (check (equal (x-translate-coordinates mon-a 0 (xgeo-id mon-a) (+ x 2) (+ y 3)) '(2 3 nil)))
    (check (equal (x-translate-coordinates mon-a (xgeo-id mon-a) (xgeo-id mon-b) 0 0)
                  (let ((b (xgeo-window-info (xgeo-id mon-b)))) (list (- x (nth 0 b)) (- y (nth 1 b)) nil))))
    ;; The point lies on the frame: the root's child there is its outer window.
    (check (equal (nth 2 (x-translate-coordinates mon-a 0 nil (+ x 1) (+ y 1))) (xgeo-id mon-a t)))
    (check-error wrong-type-argument (x-translate-coordinates mon-a nil nil 'x))
    (check-error error (x-translate-coordinates mon-a 1 nil 0 0))))

(define-test the-pointer-on-the-screen
  (select-frame mon-a)
  (dolist (point '((300 . 200) (0 . 0) (1279 . 1023)))
    (check-not (x-set-mouse-absolute-pixel-position (car point) (cdr point)))
    (check (equal (x-mouse-absolute-pixel-position) point)))
  (check-error args-out-of-range (x-set-mouse-absolute-pixel-position (expt 2 40) 0))
  (select-frame terminal-frame)
  (check-not (x-mouse-absolute-pixel-position)))

;;; xfns_monitors_test.ol ends here
