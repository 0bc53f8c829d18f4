;;; terminal_test.ol --- terminal objects as Lisp sees them, on the initial terminal  -*- lexical-binding: t -*-

(define-test terminal-objects
  (let ((term (frame-terminal)))
    (check (equal (terminal-list) (list term)))
    (check (eq (frame-terminal (selected-frame)) term))
    (check (equal (terminal-name) "initial_terminal"))
    ;; nil, the frame and the terminal all designate it; anything else nothing.
    (dolist (row (list (list nil t) (list (selected-frame) t) (list term t) (list 'x nil) (list 3 nil)))
      (check (equal (terminal-live-p (car row)) (car (cdr row)))))
    (check-error wrong-type-argument (terminal-name 'x))
    (check-error wrong-type-argument (terminal-parameters "tty"))
    (check (featurep 'multi-tty))
    ;; The one display cannot go without FORCE; a non-terminal is no terminal to delete.
    (check (null (delete-terminal 'not-a-terminal)))
    (check (eq (terminal-live-p term) t))))

(define-test terminal-parameters
  (let ((term (frame-terminal)))
    (check (null (set-terminal-parameter nil 'terminal-test-p 1)))
    (check (equal (set-terminal-parameter term 'terminal-test-p 2) 1))
    (check (equal (terminal-parameter nil 'terminal-test-p) 2))
    (check (null (terminal-parameter nil 'terminal-test-absent)))
    (check-error wrong-type-argument (terminal-parameter nil "terminal-test-p"))
    ;; The list handed out is a copy: changing it leaves the terminal's alone.
    (let ((params (terminal-parameters)))
      (setcdr (assq 'terminal-test-p params) 99)
      (check (equal (terminal-parameter nil 'terminal-test-p) 2)))
    (set-terminal-parameter nil 'terminal-test-p nil)))

(define-test tty-primitives-off-a-tty
  ;; The initial terminal is no text terminal: each answers for another kind.
  (dolist (row '((tty-type nil) (tty-display-color-p nil) (tty-display-color-cells 0)
                 (controlling-tty-p nil) (tty-top-frame nil) (tty-no-underline nil)))
    (check (equal (funcall (car row)) (car (cdr row)))))
  (check-error error (suspend-tty))
  (check-error error (resume-tty))
  (check-error error (tty--output-buffer-size))
  (check-error error (tty--set-output-buffer-size -1))
  (check-error wrong-type-argument (tty-type 'x))
  (check (eq system-uses-terminfo t))
  (check (eq visible-cursor t))
  (check (null ring-bell-function)))
