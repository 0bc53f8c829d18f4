;;; base_test.ol --- the preloaded list helpers  -*- lexical-binding: t -*-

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

;;; base_test.ol ends here
