;;; base_test.ol --- the preloaded list helpers, backquote and the control macros  -*- lexical-binding: t -*-

(define-test assq-delete-all-takes-every-match-out
  ;; (KEY ALIST RESULT)
  (dolist (case '((a ((a . 1) (b . 2) (a . 3) (c . 4) (a . 5)) ((b . 2) (c . 4)))
                  (a ((a . 1) (a . 2)) nil)
                  (z ((a . 1) (b . 2)) ((a . 1) (b . 2)))
                  (a nil nil)
                  (a (x (a . 1) "a" (b . 2)) (x "a" (b . 2)))
                  ("a" (("a" . 1) (b . 2)) (("a" . 1) (b . 2)))))
    (check (equal (list case (assq-delete-all (car case) (copy-sequence (nth 1 case))))
                  (list case (nth 2 case)))))
  ;; In place: the cells kept are the same ones.
  (let* ((alist (list (cons 'b 1) (cons 'a 2) (cons 'c 3))) (kept (cdr (cdr alist))))
    (check (eq (assq-delete-all 'a alist) alist))
    (check (eq (cdr alist) kept))))

(define-test backquote-builds-what-it-shows
  (let ((b 1) (c (list 2 3)) (d nil))
    (check (equal `(a ,b ,@c e) '(a 1 2 3 e)))
    (check (equal `(,@c) '(2 3)))
    (check (equal `(,@c ,@c) '(2 3 2 3)))
    (check (equal `(x . ,b) '(x . 1)))
    (check (equal `(,@c . z) '(2 3 . z)))
    (check (equal `(a . z) '(a . z)))
    (check (equal `(a ,@d) '(a)))
    (check (equal `(,b (,b ,@c) [v ,b ,@c]) '(1 (1 2 3) [v 1 2 3])))
    (check (equal `(q ,(+ b 1) . ,c) '(q 2 2 3)))
    (check (equal `() nil))
    (check (eq `nested 'nested))))

(define-test backquote-copies-spliced-lists-and-evaluates-in-order
  (let* ((c (list 2 3))
         (made `(1 ,@c)))
    ;; A spliced list is copied unless it is the dotted tail.
    (setcar (cdr made) 'changed)
    (check (equal c '(2 3)))
    (check (eq (cdr `(1 . ,c)) c)))
  (let ((seen nil))
    (check (equal `(,(progn (setq seen (cons 'a seen)) 'a)
                    ,@(progn (setq seen (cons 'b seen)) (list 'b))
                    ,(progn (setq seen (cons 'c seen)) 'c))
                  '(a b c)))
    (check (equal seen '(c b a)))))

(define-test control-macros
  (check (equal (when t 1 2) 2))
  (check-not (when nil 1))
  (check (equal (unless nil 1 2) 2))
  (let ((l nil))
    (push 1 l)
    (push 2 l)
    (check (equal l '(2 1)))
    (check (equal (pop l) 2))
    (check (equal l '(1))))
  (let ((sum 0))
    (dolist (x '(1 2 3) sum) (setq sum (+ sum x)))
    (check (equal sum 6))
    (check (equal (dotimes (i 4 (* i 10)) (setq sum (+ sum i))) 40))
    (check (equal sum 12))))

;; EXPANSION with each uninterned symbol replaced by its name in capitals;
;; a second uninterned symbol of the same name shows as (another NAME).
(defun base-test--shape (expansion)
  (let ((seen nil) (walk nil))
    (setq walk (lambda (x)
                 (cond ((consp x) (cons (funcall walk (car x)) (funcall walk (cdr x))))
                       ((and (symbolp x) (not (eq (intern-soft (symbol-name x)) x)))
                        (let ((known (assoc (symbol-name x) seen)))
                          (unless known
                            (setq known (cons (symbol-name x) x))
                            (setq seen (cons known seen)))
                          (if (eq (cdr known) x)
                              (intern (upcase (symbol-name x)))
                            (list 'another (symbol-name x)))))
                       (t x))))
    (funcall walk expansion)))

(define-test control-macros-expand-to-their-written-forms
  ;; (FORM EXPANSION), the expansion's own variables written TAIL, COUNT, COUNTER.
  (dolist (case '(((when c) (if c (progn)))
                  ((when c a b) (if c (progn a b)))
                  ((unless c) (if c nil))
                  ((unless c a b) (if c nil a b))
                  ((push (f x) l) (setq l (cons (f x) l)))
                  ((pop l) (car-safe (prog1 l (setq l (cdr l)))))
                  ((dolist (x xs) a b)
                   (let ((TAIL xs)) (while TAIL (let ((x (car TAIL))) a b (setq TAIL (cdr TAIL))))))
                  ((dolist (x xs r1 r2))
                   (let ((TAIL xs)) (while TAIL (let ((x (car TAIL))) (setq TAIL (cdr TAIL)))) r1 r2))
                  ((dolist (x)) (let ((TAIL nil)) (while TAIL (let ((x (car TAIL))) (setq TAIL (cdr TAIL))))))
                  ((dotimes (i n) a)
                   (let ((COUNT n) (COUNTER 0))
                     (while (< COUNTER COUNT) (let ((i COUNTER)) a) (setq COUNTER (1+ COUNTER)))))
                  ((dotimes (i n r1 r2) a b)
                   (let ((COUNT n) (COUNTER 0))
                     (while (< COUNTER COUNT) (let ((i COUNTER)) a b) (setq COUNTER (1+ COUNTER)))
                     (let ((i COUNTER)) r1 r2)))))
    (check (equal (list (car case) (base-test--shape (macroexpand (car case))))
                  case)))
  ;; Each expansion has variables of its own, printed with the names shown.
  (let ((one (macroexpand '(dolist (x xs) a))) (two (macroexpand '(dolist (x xs) a))))
    (check-not (eq (car (car (nth 1 one))) (car (car (nth 1 two)))))
    (check (equal (symbol-name (car (car (nth 1 one)))) "tail")))
  (let ((vars (mapcar #'car (nth 1 (macroexpand '(dotimes (i 3) a))))))
    (check (equal (mapcar #'symbol-name vars) '("count" "counter")))
    (check-not (eq (car vars) (nth 1 vars)))))

(define-test control-macro-expansions-copy-the-call
  ;; Changing an expansion leaves the call it came from as it was.
  (let* ((body (list (list 'f 1) (list 'g 2)))
         (call (cons 'when (cons 'c body)))
         (expansion (macroexpand call)))
    (setcar (cdr (nth 2 expansion)) 'changed)
    (check (equal call '(when c (f 1) (g 2)))))
  (let* ((call (list 'dolist (list 'x 'xs 'r) 'a))
         (expansion (macroexpand call)))
    (setcar (nthcdr 3 expansion) 'changed)
    (check (equal call '(dolist (x xs r) a)))))

(define-test control-macros-reject-malformed-calls
  (dolist (case '((wrong-number-of-arguments (when))
                  (wrong-number-of-arguments (push 1))
                  (wrong-number-of-arguments (push 1 l m))
                  (wrong-number-of-arguments (pop))
                  (wrong-number-of-arguments (dolist))
                  (wrong-type-argument (dolist 5 a))
                  (wrong-type-argument (dolist (x . 5) a))
                  (wrong-type-argument (dolist (x xs . 5) a))
                  (wrong-type-argument (dotimes (i . 5) a))
                  (wrong-type-argument (dotimes (i 3 . 5) a))))
    (check (equal (list case (car (condition-case err (macroexpand (nth 1 case)) (error err))))
                  (list case (car case))))))

(define-test control-macros-evaluated-as-read
  ;; Forms handed to `eval', which expands their macro calls at every evaluation.
  (dolist (case '(((let ((acc nil) (i 0))
                     (while (< i 5) (when (= (% i 2) 0) (push i acc)) (setq i (1+ i)))
                     acc)
                   (4 2 0))
                  ((let ((l (list 1 2 3)) (out nil)) (dolist (x l (nreverse out)) (push (* x x) out)))
                   (1 4 9))
                  ((let ((fs nil)) (dotimes (i 3) (push (lambda () i) fs)) (mapcar #'funcall fs))
                   (2 1 0))
                  ((let ((l (list 1 2))) (list (pop l) (pop l) (pop l) l)) (1 2 nil nil))
                  ((unless nil 'a 'b) b)))
    (check (equal (list (car case) (eval (car case) t)) case))))

;;; base_test.ol ends here
