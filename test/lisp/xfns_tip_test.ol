;; x11: --dpi 96
;;; xfns_tip_test.ol --- tooltips next to the pointer  -*- lexical-binding: t -*-

(load (concat harness-fixtures "x-geometry.ol") nil t)

(defvar tip-owner (xgeo-frame "tip-owner" '(left . 10) '(top . 10)))
(select-frame tip-owner)
(defvar tip-font '(font . "DejaVu Sans Mono:pixelsize=16"))

(defun tip-point (x y)
  "Put the pointer at X, Y of the screen."
  (call-process "xdotool" nil nil nil "mousemove" (number-to-string x) (number-to-string y)))

(defun tip-windows ()
  "The root's children typed as tooltips, mapped or not."
  (let ((found nil))
    (dolist (id (xgeo-root-children))
      (if (string-match "_NET_WM_WINDOW_TYPE_TOOLTIP"
                        (xgeo-output "xprop" "-id" (number-to-string id) "_NET_WM_WINDOW_TYPE"))
          (setq found (cons id found))))
    found))

(defun tip-window ()
  "The one tooltip window, which must exist."
  (let ((ids (tip-windows)))
    (if (/= (length ids) 1) (signal 'error (list "Tooltip windows" ids)))
    (car ids)))

(defun tip-clear ()
  "No tooltip frame from here."
  (let ((tooltip-reuse-hidden-frame nil)) (x-hide-tip)))

(defun tip-show (string &rest args)
  "Show STRING in the test font with ARGS as the rest of `x-show-tip''s, and
answer xwininfo's view of the tooltip window."
  (apply #'x-show-tip string tip-owner (cons tip-font (car args)) (cdr args))
  (xgeo-window-info (tip-window)))

(define-test an-override-redirect-tooltip-in-the-default-colours
  (tip-clear)
  (tip-point 200 300)
  (let* ((info (tip-show "Hello"))
         (id (tip-window))
         (x (nth 0 info)) (y (nth 1 info)) (w (nth 2 info)) (h (nth 3 info))
         (text (xgeo-output "xwininfo" "-id" (number-to-string id))))
    (check (nth 5 info))
    (check (string-match "Override Redirect State: yes" text))
    (check (= (nth 4 info) 1))
    ;; DX 5 and DY -10 from the pointer.
    (check (equal (list x y) (list (+ 200 5) (+ 300 -10))))
    (let ((shot (xgeo-shot x y (+ w 2) (+ h 2))))
      ;; The border and the three-pixel internal border in light yellow, dark text inside.
      (dolist (p (list (cons 0 0) (cons (1+ w) (1+ h)) (cons 1 1) (cons 3 3) (cons w h)))
        (check (equal (list p (xgeo-pixel shot (car p) (cdr p))) (list p #xffffe0))))
      (let ((dark 0) (j 4))
        (while (< j (- h 2))
          (let ((i 4))
            (while (< i (- w 2))
              (if (< (xgeo-pixel shot i j) #x404040) (setq dark (1+ dark)))
              (setq i (1+ i))))
          (setq j (1+ j)))
        (check (> dark 20)))))
  ;; Colours and borders of its own.
  (tip-clear)
  (let* ((info (tip-show "Hello" '((border-color . "red") (border-width . 2) (background-color . "blue"))))
         (x (nth 0 info)) (y (nth 1 info)) (w (nth 2 info)))
    (check (= (nth 4 info) 2))
    (let ((shot (xgeo-shot x y (+ w 4) 6)))
      (check (= (xgeo-pixel shot 0 0) #xff0000))
      (check (= (xgeo-pixel shot 1 1) #xff0000))
      (check (= (xgeo-pixel shot 3 3) #x0000ff))))
  (tip-clear)
  (check-not (tip-windows)))

(define-test placed-by-the-pointer-and-the-screen
  (tip-clear)
  ;; A tooltip's size does not depend on where it goes.
  (tip-point 400 400)
  (let* ((size (tip-show "Somewhat longer text"))
         (w (nth 2 size)) (h (nth 3 size)))
    ;; (POINTER PARMS DX DY OUTER-X OUTER-Y)
    (dolist (case (list (list '(100 . 300) nil nil nil 105 290)
                        (list '(100 . 300) nil 20 30 120 330)
                        (list '(100 . 5) nil nil nil 105 0)  ; near the top
                        (list '(100 . 1020) nil nil nil 105 (+ (- 1020 h) 10))  ; above the pointer
                        (list (cons 1275 300) nil nil nil (- 1275 w 5) 290)  ; left of it
                        (list '(100 . 300) '((left . 50) (top . 60)) nil nil 50 60)
                        (list '(100 . 300) '((right . 500) (bottom . 400)) nil nil (- 500 w) (- 400 h))
                        (list '(100 . 300) '((left . 50)) nil nil 50 290)))
      (tip-clear)
      (tip-point (car (car case)) (cdr (car case)))
      (let ((info (tip-show "Somewhat longer text" (nth 1 case) nil (nth 2 case) (nth 3 case))))
        (check (equal (list case (nth 0 info) (nth 1 info)) (list case (nth 4 case) (nth 5 case)))))))
  ;; Too tall for either side: at the top of the screen.
  (tip-clear)
  (tip-point 100 500)
  (let ((lines ""))
    (dotimes (_ 45) (setq lines (concat lines "line\n")))
    (let ((info (tip-show lines)))
      (check (> (nth 3 info) 530))
      (check (= (nth 1 info) 0))))
  (tip-clear)
  (check-error wrong-type-argument (x-show-tip 'not-a-string))
  (check-error wrong-type-argument (x-show-tip "x" nil nil -1))
  (check-error wrong-type-argument (x-show-tip "x" nil nil nil 1.5))
  (check-error error (x-show-tip "x" terminal-frame)))

(define-test shown-again-it-moves-and-times-out
  (tip-clear)
  (tip-point 100 100)
  (let* ((first (tip-show "Again"))
         (id (tip-window))
         (timers (lambda () (let ((n nil)) (dolist (tm timer-list) (if (eq (aref tm 5) 'x-hide-tip) (setq n (cons tm n)))) n)))
         (timer (car (funcall timers))))
    (check (= (length (funcall timers)) 1))
    (tip-point 150 170)
    (let ((second (tip-show "Again")))
      ;; Only moved: the same window, and the timer started over.
      (check (= (tip-window) id))
      (check (equal (list (- (nth 0 second) (nth 0 first)) (- (nth 1 second) (nth 1 first))) '(50 70)))
      (check (= (length (funcall timers)) 1))
      (check-not (eq (car (funcall timers)) timer))))
  ;; Gone after its timeout.
  (tip-show "Brief" nil 1)
  (check (nth 5 (xgeo-window-info (tip-window))))
  (check (xgeo-wait (lambda () (not (and (tip-windows) (nth 5 (xgeo-window-info (car (tip-windows))))))))))

(define-test hidden-frames-kept-for-equal-parameters
  (tip-clear)
  (let ((tooltip-reuse-hidden-frame t))
    (tip-point 300 300)
    (tip-show "One" '((left . 40) (top . 50)))
    (let ((id (tip-window)))
      (check (eq (x-hide-tip) t))
      (check (= (tip-window) id))
      (check-not (nth 5 (xgeo-window-info id)))
      (check-not (x-hide-tip))
      ;; Other text, other position, same colours: the same frame again.
      (let ((info (tip-show "Two, longer" '((left . 60) (top . 70)))))
        (check (= (tip-window) id))
        (check (nth 5 info))
        (check (equal (list (nth 0 info) (nth 1 info)) '(60 70))))
      (x-hide-tip)
      ;; Another colour: a new frame.
      (tip-show "Three" '((left . 60) (top . 70) (background-color . "pink")))
      (check-not (= (tip-window) id))
      (x-hide-tip)
      ;; A parameter the last tooltip had and this one lacks: a new frame too.
      (let ((id (tip-window)))
        (tip-show "Four" '((left . 60) (top . 70)))
        (check-not (= (tip-window) id)))))
  ;; Without reuse a hidden tooltip is deleted.
  (tip-show "Five")
  (check (eq (x-hide-tip) t))
  (check-not (tip-windows))
  (check-not (x-hide-tip)))

(define-test the-text-and-the-size-limit
  (tip-clear)
  (tip-show "")
  (check (equal (save-current-buffer (set-buffer " *tip*") (buffer-string)) " "))
  (tip-show "Some text")
  (check (equal (save-current-buffer (set-buffer " *tip*") (buffer-string)) "Some text"))
  ;; The text wraps at the window's width in columns: `x-max-tooltip-size'
  ;; when it is two positive fixnums, else 80; the last column holds the
  ;; continuation glyph.
  (let ((long (make-string 200 ?x)) (widths nil))
    (dolist (size '((10 . 5) (20 . 5) (0 . 10) (20 . -1) nil bogus))
      (tip-clear)
      (let ((x-max-tooltip-size size))
        (setq widths (cons (- (nth 2 (tip-show long)) 6) widths))))
    (setq widths (nreverse widths))
    (let ((column (/ (- (nth 1 widths) (nth 0 widths)) 10)))
      (check (> column 0))
      (check (= (nth 0 widths) (* 9 column)))
      (check (equal (nthcdr 2 widths) (let ((w (* 79 column))) (list w w w w)))))))

(define-test a-failed-frame-leaves-no-tooltip
  (tip-clear)
  (check-error args-out-of-range (x-show-tip "Bad" tip-owner '((alpha . 200))))
  (check-not (tip-windows))
  (check-not (x-hide-tip))
  (check-error error (x-show-tip "Bad" tip-owner '((name . 5))))
  (check-not (tip-windows))
  (tip-show "Fine")
  (check (= (length (tip-windows)) 1))
  (tip-clear))

;;; xfns_tip_test.ol ends here
