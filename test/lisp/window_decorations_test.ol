;;; window_decorations_test.ol --- margins, fringes, scroll bars and scrolling amounts of the initial frame's window  -*- lexical-binding: t -*-

(define-test margins
  (let ((w (selected-window)))
    (check (equal (window-margins w) '(nil)))
    (check (eq (set-window-margins w 2 3) t))
    (check (equal (window-margins w) '(2 . 3)))
    (check (= (window-body-width w) 75))
    (check (= (window-text-width w) 75))
    ;; The same values again, and values leaving under two columns, change nothing.
    (check-not (set-window-margins w 2 3))
    (check-not (set-window-margins w 40 39))
    (check (equal (window-margins w) '(2 . 3)))
    (check (eq (set-window-margins w 39 39) t))
    (check (= (window-body-width w) 2))
    (check (eq (set-window-margins w nil) t))
    (check (equal (window-margins w) '(nil)))))

(define-test text-terminal-decorations
  (let ((w (selected-window)))
    ;; Fringes, scroll bars and vertical scrolling exist on window-system frames only.
    (check-not (set-window-fringes w 4 4))
    (check (equal (window-fringes w) '(0 0 nil nil)))
    (check-not (set-window-scroll-bars w 10 'left))
    (check-not (set-window-scroll-bars w 0 'bogus))
    (check (equal (window-scroll-bars w) '(nil 0 t nil 0 t nil)))
    (check (= (set-window-vscroll w 3) 0))
    (check (= (window-vscroll w t) 0))
    ;; Horizontal scrolling is clipped below at 0 and suspends automatic scrolling.
    (dolist (row '((5 5) (-3 0) (0 0)))
      (check (= (set-window-hscroll w (car row)) (car (cdr row))))
      (check (= (window-hscroll w) (car (cdr row)))))))

;;; window_decorations_test.ol ends here
