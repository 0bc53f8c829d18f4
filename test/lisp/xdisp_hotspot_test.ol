;;; xdisp_hotspot_test.ol --- hot spots of image maps  -*- lexical-binding: t -*-

(defun hotspot-test--id (map x y)
  "The identifier of MAP's hot spot at X, Y, nil when none is there."
  (nth 1 (lookup-image-map map x y)))

(define-test hotspot-areas
  ;; Each row: the area, the point, and whether the area holds it.
  (dolist (row '(((rect . ((2 . 3) . (10 . 20))) (10 20) t)   ; corners included
                 ((rect . ((2 . 3) . (10 . 20))) (2 3) t)
                 ((rect . ((2 . 3) . (10 . 20))) (11 20) nil)
                 ((rect . ((2 . 3) . (10 . 20))) (10 21) nil)
                 ((rect . ((2 . 3) . (10 . 20))) (1 5) nil)
                 ((circle . ((0 . 0) . 2.5)) (0 -2) t)
                 ((circle . ((0 . 0) . 2.5)) (2 1) t)       ; distance 2.24
                 ((circle . ((0 . 0) . 2.5)) (2 2) nil)     ; distance 2.83
                 ((circle . ((10 . 10) . 3)) (10 13) t)     ; on the boundary
                 ((circle . ((10 . 10) . 3)) (10 14) nil)
                 ((poly . [0 0 10 0 0 10]) (2 2) t)
                 ((poly . [0 0 10 0 0 10]) (8 8) nil)
                 ((poly . [0 0 10 0 0 10]) (-1 2) nil)
                 ;; A concave U: the notch between its arms is outside.
                 ((poly . [0 0 9 0 9 9 6 9 6 3 3 3 3 9 0 9]) (4 6) nil)
                 ((poly . [0 0 9 0 9 9 6 9 6 3 3 3 3 9 0 9]) (1 6) t)
                 ((poly . [0 0 9 0 9 9 6 9 6 3 3 3 3 9 0 9]) (7 6) t)
                 ((poly . [0 0 9 0 9 9 6 9 6 3 3 3 3 9 0 9]) (4 1) t)))
    (let ((map (list (list (car row) 'spot nil))))
      (check (eq (hotspot-test--id map (car (nth 1 row)) (nth 1 (nth 1 row)))
                 (and (nth 2 row) 'spot))))))

(define-test hotspot-malformed-areas
  ;; None of these areas holds anything, not even a point inside the
  ;; rectangle, disc or triangle they would describe.
  (dolist (area '((poly . [0 0 10 0])                  ; fewer than 6 numbers
                  (poly . [0 0 10 0 0 10 5])           ; odd length
                  (poly . [0 0 10 0 0 10.0])           ; a float coordinate
                  (poly . [0 0 10 0 0 x])
                  (poly . (0 0 10 0 0 10))             ; a list, not a vector
                  (rect . ((0 . 0) . (10 . 10.0)))
                  (rect . ((0 . 0) . 10))
                  (rect . (0 . 0))
                  (circle . ((0 . 0.5) . 3))
                  (circle . ((0 . 0) . big))
                  (square . ((0 . 0) . (10 . 10)))))
    (check-not (lookup-image-map (list (list area 'spot nil)) 2 2)))
  ;; Elements that are no hot spots are passed over, and the search goes on.
  (let ((good '((rect . ((0 . 0) . (5 . 5))) good nil)))
    (dolist (junk '(7 (nil) ("rect" x) (rect)))
      (check (eq (hotspot-test--id (list junk good) 1 1) 'good))))
  (check-not (lookup-image-map 'not-a-list 1 1))
  (check-not (lookup-image-map nil 'no 'checks)))

(define-test hotspot-first-match
  (let ((map '(((rect . ((0 . 0) . (10 . 10))) outer (pointer hand))
               ((circle . ((5 . 5) . 2)) inner nil)
               ((rect . ((20 . 0) . (30 . 10))) right nil))))
    (check (equal (lookup-image-map map 5 5) (car map)))
    (check (eq (hotspot-test--id (cdr map) 5 5) 'inner))
    (check (eq (hotspot-test--id map 25 5) 'right))
    (check-not (lookup-image-map map 15 5))))

(define-test hotspot-argument-checks
  (let ((map '(((rect . ((0 . 0) . (10 . 10))) spot nil))))
    (check-error wrong-type-argument (lookup-image-map map 1.0 1))
    (check (equal (condition-case e (lookup-image-map map 1.0 'y) (error e))
                  '(wrong-type-argument fixnump 1.0)))
    (check (equal (condition-case e (lookup-image-map map 1 'y) (error e))
                  '(wrong-type-argument fixnump y)))
    (check (equal (condition-case e (lookup-image-map map (expt 2 70) 1) (error e))
                  (list 'wrong-type-argument 'fixnump (expt 2 70))))))

(define-test hotspot-clamping-and-large-coordinates
  ;; Coordinates beyond the int range are clamped before the lookup.
  (let ((edge '(((rect . ((2147483647 . 0) . (2147483647 . 0))) edge nil)
                ((rect . ((-2147483648 . 0) . (-2147483648 . 0))) low nil))))
    (check (eq (hotspot-test--id edge (expt 2 40) 0) 'edge))
    (check (eq (hotspot-test--id edge (- (expt 2 40)) 0) 'low))
    (check-not (lookup-image-map edge 2147483646 0)))
  ;; Rectangle and circle corners far beyond the int range still compare
  ;; by their true values.
  (check (eq (hotspot-test--id (list (list (cons 'rect (cons (cons (- (expt 2 80)) 0) (cons (expt 2 80) 5)))
                                           'huge nil))
                               3 3)
             'huge))
  (check (eq (hotspot-test--id '(((circle . ((0 . 0) . 1e30)) wide nil)) 100000 100000) 'wide))
  ;; A polygon with a coordinate outside the int range matches nothing,
  ;; while the same triangle within range does; its crossings would overflow
  ;; 32-bit products.
  (check-not (lookup-image-map (list (list (cons 'poly (vector 0 0 (expt 2 40) 0 0 10)) 'big nil)) 2 2))
  (let ((tall (list (list (cons 'poly (vector 0 -2000000000 100000 2000000000 -100000 2000000000)) 'tall nil))))
    ;; The edges near x 0 cross high above y 0: the point is inside.
    (check (eq (hotspot-test--id tall 0 0) 'tall))
    (check (eq (hotspot-test--id tall 40000 1000) (quote tall)))
    (check-not (lookup-image-map tall 90000 0))))
