;;; window_cursor_test.ol --- cursor types and display tables of the initial frame's window, and the argument checks of its decorations  -*- lexical-binding: t -*-

(defun wcur--error (form)
  "The error FORM signals, or (none)."
  (condition-case err (progn (eval form t) '(none)) (error err)))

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
      (check (equal (wcur--error (car row)) (car (cdr row)))))))

;;; window_cursor_test.ol ends here
