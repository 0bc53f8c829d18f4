;;; window_decorations_test.ol --- margins, fringes, scroll bars, scrolling amounts, cursor types and display tables of the initial frame's window  -*- lexical-binding: t -*-

(defun wdec--error (form)
  "The error FORM signals, or (none)."
  (condition-case err (progn (eval form t) '(none)) (error err)))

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

(define-test cursor-and-display-table
  (let ((w (selected-window)) (table (make-char-table 'display-table)))
    (dolist (type '(nil t box hollow bar hbar (box . 2) (bar . 3) (hbar . 1)))
      (check (equal (set-window-cursor-type w type) type))
      (check (equal (window-cursor-type w) type)))
    (set-window-cursor-type w t)
    (check-not (window-display-table w))
    (check (eq (set-window-display-table w table) table))
    (check (eq (window-display-table w) table))
    (set-window-display-table w nil)))

(define-test geometry-errors
  (let ((w (selected-window)))
    ;; Each row: a form and the error it signals.
    (dolist (row `(((set-window-cursor-type ,w 'circle) (error "Invalid cursor type"))
                   ((set-window-cursor-type ,w '(bar . x)) (error "Invalid cursor type"))
                   ((set-window-hscroll ,w 1.5) (wrong-type-argument fixnump 1.5))
                   ((set-window-margins ,w -1) (args-out-of-range -1 0 2147483647))
                   ((set-window-margins ,w 'a) (wrong-type-argument integerp a))
                   ((set-window-fringes ,w 'a) (wrong-type-argument integerp a))
                   ((set-window-vscroll ,w 'a) (wrong-type-argument numberp a))
                   ((window-body-width 'x) (wrong-type-argument window-live-p x))
                   ((window-total-width 'x) (wrong-type-argument window-valid-p x))))
      (check (equal (wdec--error (car row)) (car (cdr row)))))))

;;; window_decorations_test.ol ends here
