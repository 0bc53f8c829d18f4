;;; eval_test.ol --- special forms, binding, closures and non-local exits  -*- lexical-binding: t -*-

(defvar eval-test-dynamic 'global)
(defun eval-test-see-dynamic () eval-test-dynamic)

(define-test special-forms
  (check (equal (list (if nil 1 2) (if t 1 2) (if nil 1) (and) (and 1 2) (or) (or nil 3)
                      (cond (nil 1) ((+ 1 1))) (cond (nil 1)) (progn) (prog1 1 2))
                '(2 1 nil t 2 nil 3 2 nil nil 1)))
  (let ((n 0) (acc nil))
    (while (< n 3) (setq acc (cons n acc) n (1+ n)))
    (check (equal acc '(2 1 0))))
  (check (equal (quote (a . b)) '(a . b)))
  (check (eq (function car) 'car))
  (check-error wrong-number-of-arguments (setq eval-test-dynamic))
  (check-error void-variable eval-test-unbound-variable)
  (check-error void-function (eval-test-no-such-function 1))
  (check-error invalid-function (funcall 3))
  (check-error wrong-number-of-arguments (funcall (lambda (a) a))))

(define-test lexical-and-dynamic-binding
  ;; let evaluates every value first; let* binds in turn.
  (let ((x 1))
    (check (equal (let ((x 2) (y x)) (list x y)) '(2 1)))
    (check (equal (let* ((x 2) (y x)) (list x y)) '(2 2))))
  ;; A closure keeps its own variable, shared by closures made together.
  (let* ((counter (let ((n 0)) (list (lambda () (setq n (1+ n))) (lambda () n))))
         (inc (car counter)) (get (car (cdr counter))))
    (funcall inc) (funcall inc)
    (check (= (funcall get) 2)))
  (let ((fns nil))
    (dotimes (i 3) (push (lambda () i) fns))
    (check (equal (mapcar #'funcall fns) '(2 1 0))))
  ;; A special variable is bound dynamically even in lexical code.
  (check (eq (let ((eval-test-dynamic 'let)) (eval-test-see-dynamic)) 'let))
  (check (eq (eval-test-see-dynamic) 'global))
  (check (equal (funcall (lambda (a &optional b &rest c) (list a b c)) 1) '(1 nil nil)))
  (check (equal (apply (lambda (a &optional b &rest c) (list a b c)) 1 2 '(3 4)) '(1 2 (3 4))))
  ;; eval with lexical t makes closures; eval without does not.
  (check (= (funcall (eval '(let ((z 5)) (lambda () z)) t)) 5)))

(define-test non-local-exits
  (check (eq (catch 'tag (throw 'tag 'thrown) 'not-reached) 'thrown))
  (check (eq (catch 'outer (catch 'inner (throw 'outer 'out)) 'not-reached) 'out))
  (check-error no-catch (throw 'eval-test-no-catch 1))
  (let ((log nil))
    (catch 'tag (unwind-protect (throw 'tag 1) (push 'cleanup log)))
    (check (equal log '(cleanup))))
  (let ((log nil))
    (condition-case nil
        (unwind-protect (car 1) (push 'first log) (push 'second log))
      (error (push 'handled log)))
    (check (equal log '(handled second first))))
  (check (equal (condition-case err (signal 'wrong-type-argument '(listp 1)) (error err))
                '(wrong-type-argument listp 1)))
  ;; The first matching clause wins; a condition's parents match too.
  (check (eq (condition-case nil (car 1) (arith-error 'arith) (wrong-type-argument 'wta) (error 'error)) 'wta))
  (check (eq (condition-case nil (/ 1 0) (error 'error)) 'error))
  (check (equal (condition-case v 7 (:success (list v)) (error 'error)) '(7)))
  ;; The handler runs after unwinding: the dynamic binding is gone.
  (check (eq (condition-case nil (let ((eval-test-dynamic 'inner)) (car 1))
               (error eval-test-dynamic))
             'global)))

(define-test error-messages
  (check (equal (error-message-string '(wrong-type-argument listp 1)) "Wrong type argument: listp, 1"))
  (check (equal (error-message-string '(void-variable foo)) "Symbol's value as variable is void: foo"))
  (check (equal (error-message-string '(error "Plain text")) "Plain text"))
  (check (equal (error-message-string '(args-out-of-range "abc" 5)) "Args out of range: \"abc\", 5"))
  (check (equal (error-message-string '(file-missing "Opening input file" "No such file or directory" "/x"))
                "Opening input file: No such file or directory, /x"))
  ;; A clause that is not a list of conditions and forms is shown as printed.
  (dolist (row '(("(condition-case nil 1 ([1 2] 2))" "Invalid condition handler: ([1 2] 2)")
                 ("(condition-case nil 1 (1.5 x))" "Invalid condition handler: (1.5 x)")
                 ("(condition-case nil 1 (\"s\" . x))" "Invalid condition handler: (s . x)")
                 ("(condition-case nil 1 7)" "Invalid condition handler: 7")))
    (check (equal (condition-case e (eval (car (read-from-string (car row))) t) (error (car (cdr e))))
                  (car (cdr row))))))

;;; eval_test.ol ends here
