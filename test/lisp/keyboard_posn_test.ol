;;; keyboard_posn_test.ol --- position lists of points and mouse tracking  -*- lexical-binding: t -*-

(define-test posn-at-x-y-argument-checks
  ;; Each row: arguments and the error they give.
  (dolist (row '(((-2 0) wholenump) ((a 0) fixnump) ((1.5 0) fixnump) ((0 -1) wholenump)
                 ((0 a) wholenump) ((0 0 foo) frame-live-p)))
    (check (eq (car (condition-case err (apply #'posn-at-x-y (car row)) (error err)))
               'wrong-type-argument))
    (check (eq (car (cdr (condition-case err (apply #'posn-at-x-y (car row)) (error err))))
               (car (cdr row)))))
  ;; -1 stands for a right-to-left newline in the left fringe.
  (check (consp (posn-at-x-y -1 0)))
  ;; A window given relative coordinates names itself.
  (check (eq (car (posn-at-x-y 0 0 (selected-window))) (selected-window)))
  (check (eq (nth 3 (posn-at-x-y 0 0)) 0))
  ;; Beyond every window the frame itself is named.
  (check (eq (car (posn-at-x-y 0 100000 (selected-frame))) (selected-frame)))
  (check (equal (nth 2 (posn-at-x-y 3 100000 (selected-frame))) '(3 . 100000))))

(define-test internal--track-mouse-binds-and-restores
  (let ((track-mouse 'dragging))
    (check (eq (internal--track-mouse (lambda () track-mouse)) t))
    (check (eq track-mouse 'dragging))
    ;; A throw out of the body restores it too.
    (check (eq (catch 'out (internal--track-mouse (lambda () (throw 'out track-mouse)))) t))
    (check (eq track-mouse 'dragging))
    (check-error wrong-type-argument (internal--track-mouse (lambda () (car 1))))
    (check (eq track-mouse 'dragging)))
  (check (eq (internal--track-mouse (lambda () 42)) 42))
  (check (null track-mouse)))
