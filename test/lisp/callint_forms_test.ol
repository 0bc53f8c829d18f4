;;; callint_forms_test.ol --- Lisp-form specs, the event's window, and the small primitives of interactive calls  -*- lexical-binding: t -*-

(load (concat harness-fixtures "editing-helpers.ol") nil t)
(load (concat harness-fixtures "window-helpers.ol") nil t)
(load (concat harness-fixtures "callint-helpers.ol") nil t)
;; The messages as they stand, with straight quotes.
(setq text-quoting-style 'grave)

;; Checks here are few and compare lists: each `check' is a macro call, and
;; expanding one costs much under collection stress.
(defvar callint-test-outer nil)

(define-test lisp-form-specs
  ;; Each row: the definition of `callint-test-form', its `interactive-args',
  ;; the record flag, then (VALUE HISTORY-ENTRY).  Values are recorded
  ;; quoted, trailing nil optional arguments dropped.
  (editing-test-rows
   (lambda (row)
     (let ((command-history nil))
       (defalias 'callint-test-form (car row))
       (put 'callint-test-form 'interactive-args (nth 1 row))
       (list (call-interactively 'callint-test-form (nth 2 row)) (if command-history (car command-history) 'none))))
   '(((lambda (a b c &optional d) (interactive (list 'x '(y z) "s" nil)) (list a b c d)) nil nil
      ((x (y z) "s" nil) none))
     ((lambda (a b c &optional d) (interactive (list 'x '(y z) "s" nil)) (list a b c d)) nil t
      ((x (y z) "s" nil) (callint-test-form 'x '(y z) "s")))
     ((lambda (a b c d) (interactive (list 1 2 nil nil)) (list a b c d)) nil t
      ((1 2 nil nil) (callint-test-form 1 2 nil nil)))
     ((lambda (a &optional b c) (interactive (list 1 2 nil)) (list a b c)) nil t ((1 2 nil) (callint-test-form 1 2)))
     ;; Only the first argument is non-nil: nothing is dropped.
     ((lambda (a &optional b c) (interactive (list 1 nil nil)) (list a b c)) nil t
      ((1 nil nil) (callint-test-form 1 nil nil)))
     ((lambda (a &rest more) (interactive (list 1 2 nil)) (cons a more)) nil t ((1 2 nil) (callint-test-form 1 2 nil)))
     ((lambda (a b) (interactive (list 'p 2)) (list a b)) ((0 . (point))) t ((p 2) (callint-test-form (point) 2)))
     ;; A form that reads an event is recorded unasked.
     ((lambda (c) (interactive (progn (setq unread-command-events '(?a)) (list (read-char)))) c) nil nil
      (97 (callint-test-form 97)))
     ;; The variables changed while the form ran are put back; the command
     ;; runs with `command-debug-status' bound to nil.
     ((lambda () (interactive (progn (setq callint-test-outer this-command this-command 'inner) nil))
        (list (eq this-command callint-test-outer) command-debug-status))
      nil nil ((t nil) none))))
  ;; A closure's spec sees its lexical environment.
  (let* ((n 41) (f (lambda (x) (interactive (list (1+ n))) x)))
    (check (equal (call-interactively f) 42))))

(define-test long-specs
  ;; Too many arguments for the machine stack: the arrays go to the heap.
  (let ((command-history nil)
        (current-prefix-arg 5))
    (callint-test-define (mapconcat #'identity (make-list 3000 "p") "\n"))
    (let ((args (call-interactively 'callint-test-cmd t)))
      (callint-test-define (concat (make-string 20000 ?-) "P"))
      (check (equal (list (equal args (make-list 3000 5)) (length (car command-history))
                          (call-interactively 'callint-test-cmd))
                    '(t 3001 (5)))))))

(define-test at-selects-the-event-window
  (let* ((a (window-test-reset))
         (b (window-test-split a 10 'below))
         (left 0)
         (mouse-leave-buffer-hook (list (lambda () (setq left (1+ left)))))
         (click (list 'mouse-1 (list b 1 '(0 . 0) 0)))
         (mini-click (list 'mouse-1 (list (minibuffer-window) 1 '(0 . 0) 0))))
    (defalias 'callint-test-at (lambda (e) (interactive "@e") (list (selected-window) e)))
    (unwind-protect
        (check (equal (list (call-interactively 'callint-test-at nil (vector 'x click))
                            left
                            ;; No event with parameters: nothing is selected, and `e' fails.
                            (progn (select-window a)
                                   (condition-case err (call-interactively 'callint-test-at nil [x]) (error err)))
                            (eq (selected-window) a)
                            ;; The inactive minibuffer window is never selected.
                            (condition-case err (call-interactively 'callint-test-at nil (vector mini-click))
                              (error err))
                            (eq (selected-window) a)
                            left)
                      (list (list b click) 1
                            '(error "callint-test-at must be bound to an event with parameters") t
                            '(error "Attempt to select inactive minibuffer window") t 1)))
      (window-test-reset))))

(define-test interactive-and-funcall-interactively
  ;; `interactive' evaluates nothing and gives nil.
  (check-not (interactive (error "evaluated")))
  (check-not (interactive))
  (check (equal (funcall-interactively #'list 1 2) '(1 2)))
  (check (equal (funcall-interactively 'callint-test-cmd) nil))
  (check-error wrong-number-of-arguments (funcall-interactively)))

(define-test prefix-numeric-value
  (check (equal (mapcar #'prefix-numeric-value '(nil - (4) (16 x) (foo) 7 -3 0 "x" 1.5 (-)))
                '(1 -1 4 16 1 7 -3 0 1 1 1))))

;;; callint_forms_test.ol ends here
