;;; xfaces_color_test.ol --- colour distances, the gray test and supported colours  -*- lexical-binding: t -*-

(load (concat harness-fixtures "tty-helpers.ol") nil t)

(define-test distances
  ;; Lists of components, as the formula gives them in integer arithmetic.
  (dolist (row '(((0 0 0) (65535 65535 65535) 589805) ((65535 0 0) (0 0 0) 163834)
                 ((0 65535 0) (0 0 0) 262136) ((0 0 65535) (0 0 0) 196601)
                 ((1000 2000 3000) (1000 2000 3000) 0)))
    (check (equal (list row (color-distance (nth 0 row) (nth 1 row))) (list row (nth 2 row))))
    (check (= (color-distance (nth 0 row) (nth 1 row)) (color-distance (nth 1 row) (nth 0 row)))))
  (tt-with-cells
   8
   (lambda ()
     ;; Names resolve through the frame's display, here the terminal's table.
     (check (= 0 (color-distance "red" (nthcdr 2 (tty-color-desc "red")))))
     (check (equal (color-distance "red" '(0 0 0) nil (lambda (a b) (list a b)))
                   (list (nthcdr 2 (tty-color-desc "red")) '(0 0 0))))
     (check (equal (color-distance '(1 2 3) '(4 5 6) nil #'list) '((1 2 3) (4 5 6))))
     (check (equal (condition-case err (color-distance "xc-no-such-colour" '(0 0 0)) (error err))
                   '(error "Invalid color" "xc-no-such-colour")))
     (check (equal (condition-case err (color-distance '(0 0 0) '(1 2)) (error err))
                   '(error "Invalid color" (1 2))))
     (check-error error (color-distance 5 '(0 0 0)))
     (check-error wrong-type-argument (color-distance '(0 0 0) '(0 0 0) 'not-a-frame)))))

(define-test gray-test
  ;; Direct colour resolves a spec to its own components.
  (tt-with-cells
   16777216
   (lambda ()
     (dolist (row '(("rgb:1387/1387/1387" t)  ; 4999 each: near black
                    ("rgb:1387/0/1387" t)     ; near black whatever the hue
                    ("rgb:1388/1388/1388" t)  ; 5000 each: equal components
                    ("rgb:1388/0/0" nil)
                    ("rgb:ea60/e290/e678" t)  ; 60000 58000 59000: within a twentieth
                    ("rgb:ea60/9c40/9c40" nil) ; 60000 40000 40000
                    ("xc-no-such-colour" nil)))
       (check (equal (list (car row) (color-gray-p (car row))) row)))))
  (check-error wrong-type-argument (color-gray-p 'white)))

(define-test supported-on-a-text-terminal
  (tt-with-cells
   8
   (lambda ()
     (dolist (row '(("red" t) ("#ff0000" t) ("" t) ("unspecified-fg" t) ("unspecified-bg" t)
                    ("xc-no-such-colour" nil)))
       (check (equal (list (car row) (color-supported-p (car row) nil t)) row)))
     ;; Before the terminal's colours are set up, nothing is refused.
     (let ((tty-defined-color-alist nil))
       (check (color-supported-p "xc-no-such-colour")))))
  (check-error wrong-type-argument (color-supported-p 'red)))

;;; xfaces_color_test.ol ends here
