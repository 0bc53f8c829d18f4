;;; ccl_maps_test.ol --- code-conversion maps and the character operations of the machine  -*- lexical-binding: t -*-

(load (concat harness-fixtures "ccl-asm.ol") nil t)

(define-test maps
  (register-ccl-program 'ccl-t-map-prog (ccl-asm 0 0 '((o 1 3 42) (o 1 0 5) (w 22))))
  (let ((m1 (register-code-conversion-map 'ccl-t-m1 [10 100 t nil (1 . 7) ccl-t-map-prog "s" (a . b) lambda]))
        (m2 (register-code-conversion-map 'ccl-t-m2 [t 500 600 1000]))
        (m3 (register-code-conversion-map 'ccl-t-m3 [0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20])))
    ;; map_single: (VALUE) -> (r0 r1 r3)
    (dolist (row '((10 (100 0 0)) (11 (11 0 0)) (12 (12 -1 0)) (13 (7 0 0)) (14 (5 0 42)) (15 (15 -1 0))
                   (16 (16 0 0)) (9 (9 -1 0)) (19 (19 -1 0))))
      (let ((r (ccl-t-map-run 18 (list m1) (list (car row) 5))))
        (check (equal (list (car row) (list (nth 0 r) (nth 1 r) (nth 3 r))) row))))
    (let ((r (ccl-t-map-run 18 (list m2) '(600 5))))   ; only the START form counts here
      (check (equal (nth 1 r) -1)))
    (check (equal (nth 1 (ccl-t-map-run 18 '(1000) '(10 5))) -1))
    ;; iterate_multiple_map from map r1 on: (VALUE START) -> (r0 r1)
    (dolist (row '(((10 0) (100 0)) ((12 0) (13 2)) ((600 0) (500 1)) ((12 1) (13 2)) ((3 0) (4 2))
                   ((11 0) (11 0)) ((17 0) (17 0)) ((18 0) (19 2)) ((16 0) (17 2)) ((13 0) (7 0)) ((10 3) (10 -1)) ((10 -1) (10 -1))
                   ((1500 0) (1500 -1)) ((14 0) (5 0))))
      (let ((r (ccl-t-map-run 16 (list m1 m2 m3) (car row))))
        (check (equal (list (car row) (list (nth 0 r) (nth 1 r))) row))))
    (check (equal (car (ccl-error (lambda () (ccl-t-map-run 16 (list m1) '(15 0))))) 'error))
    ;; map_multiple: sets run in sequence on the value the one before produced.
    (dolist (row `(((,m1 ,m2) (10 0) 100)           ; the first map with a value ends the top set
                   ((-1 ,m3 -1 ,m3) (5 0) 7)         ; m3 adds one
                   ((-1 ,m1 -1 ,m3) (13 0) 8)
                   ((-1 ,m1 -1 ,m3) (10 0) 100)      ; a set without value ends the enclosing one
                   ((-2 ,m2 ,m3 -1 ,m1) (10 0) 11)   ; t keeps the value the set started with
                   ((-1 ,m1 -1 ,m3) (14 0) 6)        ; a program's value, then the next set
                   ((,m1) (15 0) error)))
      (let ((got (condition-case nil (car (ccl-t-map-run 17 (car row) (nth 1 row))) (error 'error))))
        (check (equal (list (car row) (nth 1 row) got) row))))))

;;; ccl_maps_test.ol ends here
