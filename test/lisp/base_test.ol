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

;;; base_test.ol ends here
