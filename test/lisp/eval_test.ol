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

(defun eval-test-outcome (form lexical)
  "FORM's value evaluated with LEXICAL, or (error . ERROR-OBJECT) when it signals."
  (condition-case err (eval form lexical) (error (cons 'error err))))

(defun eval-test-check-row (row)
  "ROW is (FORM OUTCOME) or (FORM LEXICAL-OUTCOME DYNAMIC-OUTCOME)."
  (let ((form (car row)) (lexical (car (cdr row))))
    (check (equal (list form (eval-test-outcome form t) (eval-test-outcome form nil))
                  (list form lexical (if (cdr (cdr row)) (car (cdr (cdr row))) lexical))))))

(define-test special-form-edge-cases
  ;; Each row: a form and its outcome, or its lexical then dynamic outcomes.
  (dolist (row '(((cond (5)) 5)
                 ((cond) nil)
                 ((cond (nil 1) ((cons 1 2) 3 4)) 4)
                 ((cond 5) (error wrong-type-argument listp 5))
                 ((and) t)
                 ((and 1 nil 2) nil)
                 ((and 1 2) 2)
                 ((or) nil)
                 ((or nil 3 4) 3)
                 ((if nil 1 2 3) 3)
                 ((if 1 2) 2)
                 ((if nil 2) nil)
                 ((if 1) (error wrong-number-of-arguments if 1))
                 ((progn) nil)
                 ((prog1 1 2 3) 1)
                 ((quote a b) (error wrong-number-of-arguments quote 2))
                 ((setq) nil)
                 ((let ((i 0) (s 0)) (while (< i 5) (setq i (1+ i) s (+ s i))) s) 15)
                 ((let ((i 0)) (list (while (< i 3) (setq i (1+ i))) i)) (nil 3))))
    (eval-test-check-row row)))

(define-test let-binding-order-and-errors
  (setq ev-outer 100)  ; global, not special: a lexical let shadows it only lexically
  (dolist (row '(((let ((ev-outer 1) (y ev-outer)) y) 100)
                 ((let* ((ev-outer 1) (y ev-outer)) y) 1)
                 ((let (a (b) (c 3)) (list a b c)) (nil nil 3))
                 ((let ((x 1 2)) x) (error error "`let' bindings can have only one value-form" x 1 2))
                 ((let* ((x 1 2)) x) (error error "`let' bindings can have only one value-form" x 1 2))
                 ((let ((1 2)) nil) (error wrong-type-argument symbolp 1))
                 ((let* ((x 1) . 5) x) (error wrong-type-argument listp ((x 1) . 5)))
                 ((let 5 1) (error wrong-type-argument listp 5))))
    (eval-test-check-row row)))

(define-test catch-unwind-protect-and-condition-case
  (dolist (lexical '(t nil))
    (setq ev-cleaned nil)
    (check (equal (eval '(catch 'outer (unwind-protect (throw 'outer 1) (setq ev-cleaned 'thrown))) lexical) 1))
    (check (eq ev-cleaned 'thrown))
    (check (equal (eval '(unwind-protect 5 (setq ev-cleaned 'normal)) lexical) 5))
    (check (eq ev-cleaned 'normal))
    (check (equal (eval-test-outcome '(unwind-protect (car 1) (setq ev-cleaned 'signalled)) lexical)
                  '(error wrong-type-argument listp 1)))
    (check (eq ev-cleaned 'signalled)))
  ;; The last row's error variable is captured lexically in a lexical scope.
  (dolist (row '(((catch 'tag (throw 'tag 1) 2) 1)
                 ((catch 'tag 2) 2)
                 ((condition-case e (signal 'arith-error '(1)) (error (list 'caught e))) (caught (arith-error 1)))
                 ((condition-case e (car 1) (wrong-type-argument (cdr e))) (listp 1))
                 ((condition-case e 5 (:success (list 'ok e))) (ok 5))
                 ((condition-case nil (car 1) (error 'handled)) handled)
                 ((funcall (condition-case e (car 1) (error #'(lambda () (car e)))))
                  wrong-type-argument (error void-variable e))))
    (eval-test-check-row row)))

(define-test primitives-through-eval-and-funcall
  ;; eval reports the form's head, funcall the primitive itself; missing
  ;; optional arguments are nil; special forms are not functions.
  (dolist (row (append '(((cons 1) (error wrong-number-of-arguments cons 1))
                         ((cons 1 2 3) (error wrong-number-of-arguments cons 3))
                         ((nth 1 '(a b)) b)
                         ((+ 1 2 3 4 5 6 7 8 9 10) 55)
                         ((funcall '+ 1 2 3 4 5 6 7 8 9 10) 55)
                         ((no-such-function 1) (error void-function no-such-function))
                         ((funcall nil) (error void-function nil))
                         ((nil) (error void-function nil))
                         ((1 2) (error invalid-function 1))
                         ((funcall '(1 . 2)) (error invalid-function (1 . 2)))
                         ((cons 1 . 2) (error wrong-type-argument listp 2)))
                       (list (list '(funcall 'cons 1)
                                   (list 'error 'wrong-number-of-arguments (symbol-function 'cons) 1))
                             (list '(funcall 'if t 1 2) (list 'error 'invalid-function (symbol-function 'if)))
                             (list '(apply 'quote '(1)) (list 'error 'invalid-function (symbol-function 'quote))))))
    (eval-test-check-row row)))

(define-test apply-spreads-its-last-argument
  (dolist (row '(((apply '+ 1 2 '(3 4)) 10)
                 ((apply '+ nil) 0)
                 ((apply '+ '(5)) 5)
                 ((apply '+) (error wrong-type-argument listp +))
                 ((apply 'cons 1 '(2)) (1 . 2))
                 ;; Fewer arguments than a primitive's maximum: the rest are nil.
                 ((apply 'nth '(0 (a))) a)
                 ((apply #'(lambda (&rest r) r) 1 '(2 3)) (1 2 3))
                 ((apply '+ 1 2) (error wrong-type-argument listp 2))))
    (eval-test-check-row row))
  (check (interpreted-function-p (apply 'make-interpreted-closure '(nil (1) nil)))))

;; The expander records the variables it is told are dynamic in its scope.
(defvar eval-test-declared-seen nil)
(defalias 'eval-test-see-declared
  (cons 'macro #'(lambda () (setq eval-test-declared-seen (cons macroexp--dynvars eval-test-declared-seen)) nil)))

(define-test expanders-see-the-dynamic-variables-of-each-scope
  ;; (FORM LEXICAL): each form expands the macro twice, then once in the
  ;; scope around; every expansion must see its own scope's variables.
  (dolist (case '((((eval-test-see-declared) (eval-test-see-declared)) t)
                  (((defvar eval-test-local-a) (eval-test-see-declared)
                    (let ((x 1)) (defvar eval-test-local-b) (eval-test-see-declared) (eval-test-see-declared))
                    (eval-test-see-declared))
                   t)
                  (((eval-test-see-declared) (eval-test-see-declared)) nil)))
    (setq eval-test-declared-seen nil)
    (eval (cons 'progn (car case)) (nth 1 case))
    (setq eval-test-declared-seen (nreverse eval-test-declared-seen))
    (check (equal (list case eval-test-declared-seen)
                  (list case (cond ((null (nth 1 case)) '(nil nil))
                                   ((null (cdr (cdr (car case)))) '((t) (t)))
                                   (t '((t eval-test-local-a) (t eval-test-local-a eval-test-local-b)
                                        (t eval-test-local-a eval-test-local-b) (t eval-test-local-a))))))))
  ;; A list an expander changed is not handed to the next one.
  (defalias 'eval-test-spoil-declared
    (cons 'macro #'(lambda () (if (consp macroexp--dynvars) (setcar macroexp--dynvars 'spoiled)) nil)))
  (setq eval-test-declared-seen nil)
  (eval '(progn (eval-test-spoil-declared) (eval-test-see-declared)) t)
  (check (equal eval-test-declared-seen '((t)))))

;; What a `let' of VAR to VALUE shows, inside and after: its value, its
;; default and its value in another buffer inside; after a setq inside and a
;; throw out, whether value, default and locality are back.  LOCAL gives the
;; current buffer a binding of its own first.
(defvar eval-test-binding-seen nil)
(defun eval-test-binding-trace (var local value)
  (let ((here (get-buffer-create " eval-test-here")) (other (get-buffer-create " eval-test-other")))
    (unwind-protect
        (save-current-buffer
          (set-buffer here)
          (when local (set (make-local-variable var) 'own))
          (let ((before (symbol-value var)) (default (default-value var)))
            (catch 'out
              (eval `(let ((,var ',value))
                       (setq eval-test-binding-seen
                             (list (symbol-value ',var) (default-value ',var)
                                   (save-current-buffer (set-buffer ,other) (symbol-value ',var))))
                       (set ',var 'changed)
                       (throw 'out nil))
                    t))
            (list eval-test-binding-seen (eq (symbol-value var) before) (eq (default-value var) default)
                  (local-variable-p var) (if local default value))))
      (kill-buffer here)
      (kill-buffer other))))

(defvar eval-test-plain-local 'default)
(make-variable-buffer-local 'eval-test-plain-local)

(define-test let-of-native-and-buffer-local-variables-restores-them
  ;; Each case runs unwatched, then watched: unwatched bindings are stored
  ;; directly, watched ones through the general setter, and both must agree.
  (dolist (case '((print-length nil 7) (lexical-binding nil bound) (lexical-binding t bound)
                  (eval-test-plain-local nil bound) (eval-test-plain-local t bound)))
    (let* ((var (car case)) (local (nth 1 case)) (value (nth 2 case)) (ops nil)
           (watch (lambda (_sym _new op _where) (push op ops)))
           (unwatched (eval-test-binding-trace var local value))
           (outside (nth 4 unwatched)))
      (check (equal (list case unwatched) (list case (list (list value outside outside) t t local outside))))
      (add-variable-watcher var watch)
      (unwind-protect
          (check (equal (list case (eval-test-binding-trace var local value)) (list case unwatched)))
        (remove-variable-watcher var watch))
      ;; The watcher saw the binding, the setq and the undoing.
      (check (equal (list case (and (memq 'let ops) t) (>= (length ops) 3)) (list case t t)))))
  ;; A native integer refuses a bad value and keeps its old one.
  (let ((old gc-cons-threshold))
    (check-error wrong-type-argument (let ((gc-cons-threshold 'many)) nil))
    (check (eq gc-cons-threshold old))
    (check (= (let ((gc-cons-threshold (1+ old))) gc-cons-threshold) (1+ old)))
    (check (eq gc-cons-threshold old))))

;; Calls of the built-in control macros evaluated as they stand are expanded
;; in the scope the evaluator gives every macro call, however they expand.
(define-test control-macro-calls-are-expanded-in-their-scope
  ;; A malformed call signals from its expander, and the debugger sees the
  ;; bindings made for the expansion: (FORM ERROR), each form evaluated
  ;; lexically and dynamically.
  (dolist (case '(((dolist 5 a) wrong-type-argument)
                  ((dolist (x xs . 5) a) wrong-type-argument)
                  ((dotimes (i 3 . 5) a) wrong-type-argument)
                  ((when c . 5) wrong-type-argument)
                  ((when) wrong-number-of-arguments)
                  ((push 1) wrong-number-of-arguments)
                  ((pop l m) wrong-number-of-arguments)))
    (dolist (lexical '(t nil))
      (let ((seen nil))
        (catch 'eval-test-debugged
          (let ((debug-on-signal t) (debug-on-error t) (internal-when-entered-debugger -1)
                (debugger (lambda (&rest args)
                            (setq seen (list (car (nth 1 args)) lexical-binding macroexp--dynvars))
                            (throw 'eval-test-debugged nil))))
            (eval (car case) lexical)))
        (check (equal (list case lexical seen)
                      (list case lexical (list (nth 1 case) lexical (if lexical '(t) nil))))))))
  ;; A watcher of either variable sees it bound around well-formed calls.
  (dolist (case '((lexical-binding t) (macroexp--dynvars (t))))
    (let* ((bound 0)
           (watch (lambda (sym new op _where)
                    (if (and (eq op 'let) (equal (list sym new) case)) (setq bound (1+ bound))))))
      (add-variable-watcher (car case) watch)
      (unwind-protect
          (check (equal (eval '(let ((s 0))
                                 (list (when t 1) (unless nil 2) (progn (dolist (x '(3)) (setq s x)) s)
                                       (dotimes (i 4 i))))
                              t)
                        '(1 2 3 4)))
        (remove-variable-watcher (car case) watch))
      (check (equal (list case bound) (list case 4)))))
  ;; A call longer than the expanders take at once.
  (let ((body nil))
    (dotimes (i 20) (push i body))
    (check (equal (eval (cons 'when (cons t (nreverse body))) t) 19))))

;; Evaluated as read, these calls are expanded at every evaluation and their
;; expansions freed once run, unless Lisp could have kept a piece of them.
(defun eval-test-churn ()
  "Allocate enough to reuse any cons freed lately."
  (dotimes (_ 20) (make-list 200 'churn)))

(define-test native-expansions-kept-while-lisp-holds-them
  ;; The frames' forms, taken inside a call: after it, as they were.
  (let* ((body '((mapbacktrace (lambda (_evald fun args _flags)
                                 (if (and (memq fun '(if progn)) (< (length found) 2))
                                     (push (cons fun args) found))))))
         (macro-call (cons 'when (cons '(= 1 1) body))))
    (dolist (lexical '(t nil))
      (let ((forms (eval (list 'let '((found nil)) macro-call 'found) lexical)))
        (eval-test-churn)
        (check (equal (list lexical forms)
                      (list lexical (list (list 'if '(= 1 1) (cons 'progn body)) (cons 'progn body))))))))
  ;; An interpreted expander given a form of the expansion: prog1 made a
  ;; macro for a moment keeps what pop's expansion handed it.
  (let ((prog1-was (symbol-function 'prog1)) (kept nil))
    (unwind-protect
        (progn
          (fset 'prog1 (cons 'macro (lambda (first &rest body)
                                      (setq kept body)
                                      (list 'let (list (list 'eval-test-first first))
                                            (cons 'progn body) 'eval-test-first))))
          (check (equal (eval '(let ((l (list 1 2))) (list (pop l) l)) t) '(1 (2)))))
      (fset 'prog1 prog1-was))
    (eval-test-churn)
    (check (equal kept '((setq l (cdr l))))))
  ;; Results built across many such calls, with collections, non-local exits
  ;; and the same call nested in itself, equal the loaded code's.
  (let ((as-read (car (read-from-string
                       "(lambda (n)
                          (let ((acc nil))
                            (dotimes (i n)
                              (dolist (x (list i (* 2 i)))
                                (when (= (% x 3) 0) (push (list x i) acc))
                                (unless (< x 7) (push (catch 'eval-test-out
                                                        (dolist (y (list x 'end)) (when (eq y 'end) (throw 'eval-test-out y))))
                                                      acc))
                                (if (= (% i 50) 0) (garbage-collect))))
                            (list (length acc) (pop acc) (pop acc) acc)))")))
        (loaded (lambda (n)
                  (let ((acc nil))
                    (dotimes (i n)
                      (dolist (x (list i (* 2 i)))
                        (when (= (% x 3) 0) (push (list x i) acc))
                        (unless (< x 7) (push (catch 'eval-test-out
                                                (dolist (y (list x 'end)) (when (eq y 'end) (throw 'eval-test-out y))))
                                              acc))
                        (if (= (% i 50) 0) (garbage-collect))))
                    (list (length acc) (pop acc) (pop acc) acc)))))
    ;; Under collection stress every safe point collects: fewer rounds.
    (let ((n (if (and (boundp 'garbage-collection-stress) garbage-collection-stress) 12 200)))
      (dolist (lexical '(t nil))
        (check (equal (list lexical (funcall (eval as-read lexical) n)) (list lexical (funcall loaded n)))))))
  (defalias 'eval-test-nested
    (eval '(lambda (n) (let ((s 0)) (dolist (x (list n n)) (setq s (+ s x (if (> n 0) (eval-test-nested (1- n)) 0)))) s))
          t))
  (check (equal (mapcar #'eval-test-nested '(0 1 2 3 4)) '(0 2 8 22 52))))

(define-test native-expansions-leave-no-garbage
  ;; Twenty thousand dolist calls evaluated as read, dynamically bound:
  ;; each one's expansion (about 400 bytes) is freed once it has run, so
  ;; they do not bring on a collection every two thousand calls (under
  ;; collection stress every safe point collects, and nothing is freed).
  (let* ((gc-cons-threshold 800000) (gc-cons-percentage 0.1)
         (stressed (and (boundp 'garbage-collection-stress) garbage-collection-stress))
         (n (if stressed 20 20000)))
    (garbage-collect)
    (let* ((before gcs-done)
           (sum (eval (list 'let '((i 0) (s 0))
                            (list 'while (list '< 'i n) '(dolist (x '(1 2)) (setq s (+ s x))) '(setq i (1+ i)))
                            's)
                      nil)))
      (check (equal (list sum (or stressed (< (- gcs-done before) 4))) (list (* 3 n) t))))))

;;; eval_test.ol ends here

(define-test funcall-with-delayed-message
  (check (equal (funcall-with-delayed-message 10 "m" (lambda () (list 1 2))) '(1 2)))
  (check (eq (funcall-with-delayed-message 0.5 "m" (lambda () nil)) nil))
  (check-error wrong-type-argument (funcall-with-delayed-message 'soon "m" (lambda () nil)))
  (check-error wrong-type-argument (funcall-with-delayed-message 1 'm (lambda () nil)))
  (check-error void-function (funcall-with-delayed-message 1 "m" 'eval-test-no-such-function)))
