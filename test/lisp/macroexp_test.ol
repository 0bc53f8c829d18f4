;;; macroexp_test.ol --- eager macro expansion of loaded code  -*- lexical-binding: t -*-

(defvar macroexp-test-list nil)

;; Loaded with this file, so expanded as it was read.
(defun macroexp-test-f (x)
  (when x (push x macroexp-test-list))
  (dolist (y (list x)) (unless y (pop macroexp-test-list)))
  macroexp-test-list)

;; A macro defined by one form of a top-level progn applies to the next.
(progn
  (defmacro macroexp-test-twice (x) (list 'list x x))
  (defun macroexp-test-g () (macroexp-test-twice 1)))

(defmacro macroexp-test-bad ()
  (signal 'error '("expansion refused")))

;; The macros lisp/ ships.
(defvar macroexp-test-shipped '(defmacro defun lambda \` when unless push pop dolist dotimes))

(defun macroexp-test-value (thunk)
  "The value of THUNK, or (signalled . ERROR) when it signals."
  (condition-case err (funcall thunk) (error (cons 'signalled err))))

(defun macroexp-test-without-macros (thunk)
  "`macroexp-test-value' of THUNK while the shipped macros signal when expanded."
  (let ((saved (mapcar (lambda (m) (cons m (symbol-function m))) macroexp-test-shipped)))
    (unwind-protect
        (progn
          (dolist (m macroexp-test-shipped)
            (fset m (cons 'macro (lambda (&rest _) (signal 'error (list "expanded when run" m))))))
          (macroexp-test-value thunk))
      (dolist (s saved) (fset (car s) (cdr s))))))

(defvar macroexp-test-forms
  '((when (= 1 1) 'a 'b)
    (when nil 'a)
    (unless nil 'a 'b)
    (unless t 'a)
    (let ((l nil)) (push 1 l) (push 2 l) l)
    (let ((l (list 1 2 3))) (list (pop l) (pop l) l))
    (let ((s 0)) (dolist (x '(1 2 3) s) (setq s (+ s x))))
    (let ((fs nil)) (dotimes (i 3) (push (lambda () i) fs)) (mapcar #'funcall fs))
    (let ((n 0)) (dotimes (i 4 (list i n)) (setq n (+ n i))))
    `(a ,(+ 1 2) ,@(list 4 5) . b)
    `[1 ,(when t 2)]
    (funcall (lambda (x) (when x (list x))) 7)
    ((lambda (x) (unless x 'none)) nil)
    (cond ((when nil t) 'first) ((unless nil t) (when t 'second)))
    (condition-case err (signal 'error (list (when t "x")))
      (error (when err (push 'caught err)) err))
    (condition-case nil (when t 5) (:success 'handled) (error 'failed))
    (let* ((a (when t 1)) (b (unless nil (+ a 1)))) (list a b))
    (let ((when 3) (unless)) (list when unless))
    (quote (when a b))
    (progn (defmacro macroexp-test-m (x) `(* ,x 2)) (macroexp-test-m 4))
    (progn (defun macroexp-test-h (x) (unless x 'no)) (macroexp-test-h nil))
    (if nil (macroexp-test-bad) 'ok))
  "Forms using the macros lisp/ ships, in the places the expander walks.")

;; Each form gives what it gave unexpanded, and its expansion runs with no
;; macro left to expand.
(define-test expansion-keeps-results
  (dolist (form macroexp-test-forms)
    (let ((expanded (internal-macroexpand-for-load form t)))
      (check (equal (list form (macroexp-test-value (lambda () (eval form t))))
                    (list form (macroexp-test-without-macros (lambda () (eval expanded t)))))))))

(define-test expansion-walks-special-forms
  ;; Quoted data, binding names and condition names stay as written.
  (check (equal (internal-macroexpand-for-load ''(when a b) t) ''(when a b)))
  (check (equal (internal-macroexpand-for-load '(let ((when (when a b)) push) (push 1 x)) t)
                '(let ((when (if a (progn b))) push) (setq x (cons 1 x)))))
  (check (equal (internal-macroexpand-for-load '(cond ((when a b) (unless c d))) t)
                '(cond ((if a (progn b)) (if c nil d)))))
  (check (equal (internal-macroexpand-for-load '(condition-case when (when a b) (when (when c d))) t)
                '(condition-case when (if a (progn b)) (when (if c (progn d))))))
  (check (equal (internal-macroexpand-for-load '#'(lambda (when) "doc" (when when 1)) t)
                '#'(lambda (when) "doc" (if when (progn 1)))))
  (check (equal (internal-macroexpand-for-load '#'car t) '#'car))
  ;; Without FULL-P only the form itself is expanded, so `load' can take a
  ;; progn apart.
  (check (equal (internal-macroexpand-for-load '(when a (when b c)) nil) '(if a (progn (when b c)))))
  (check (equal (internal-macroexpand-for-load '(f (when b c)) nil) '(f (when b c))))
  ;; A macro whose expansion signals is left to signal when it is reached.
  (check (equal (internal-macroexpand-for-load '(macroexp-test-bad) t) '(macroexp-test-bad)))
  (check-error error (eval '(macroexp-test-bad)))
  ;; Code nested deeper than the walk can go is left to the evaluator.
  (let ((deep '(when t 42))
        (max-lisp-eval-depth 400))
    (dotimes (_ 150) (setq deep (list 'progn deep)))
    (check (eq (internal-macroexpand-for-load deep t) deep))
    (check (equal (eval deep t) 42)))
  ;; Improper argument lists are kept, not refused.
  (check (equal (internal-macroexpand-for-load '(f a . b) t) '(f a . b))))

(define-test loaded-code-is-expanded
  (setq macroexp-test-list nil)
  (check (equal (macroexp-test-without-macros
                 (lambda () (list (macroexp-test-f 1) (macroexp-test-f nil) (macroexp-test-g))))
                '((1) nil (1 1))))
  (check (equal (aref (symbol-function 'macroexp-test-g) 1) '((list 1 1))))
  ;; The shipped macros were loaded after the expander, so their own
  ;; expanders use no macro either.
  (let* ((rows '((defmacro m (x) x) (defun f (x) x) (lambda (x) x) (\` (a (\, b))) (when a b)
                 (unless a b) (push 1 l) (pop l) (dolist (x l) b) (dotimes (i 3) b)))
         (calls (mapcar (lambda (row) (cons (cdr (symbol-function (car row))) (cdr row))) rows))
         (results (macroexp-test-without-macros
                   (lambda () (mapcar (lambda (call) (apply (car call) (cdr call))) calls)))))
    (check (equal (mapcar #'car rows) macroexp-test-shipped))
    (check (equal (length results) (length rows)))
    (check-not (eq (car-safe results) 'signalled))))

;;; macroexp_test.ol ends here
