;;; syntax_parse_deep_test.ol --- parse-partial-sexp errors and deep nesting  -*- lexical-binding: t -*-

(load (concat harness-fixtures "syntax-scan-helpers.ol") nil t)

(define-test parse-errors
  (dolist (row '((wrong-type-argument (parse-partial-sexp 1 2 1.0))
                 (wrong-type-argument (parse-partial-sexp 'a 2))
                 (args-out-of-range (parse-partial-sexp 1 100))
                 (wrong-type-argument (parse-partial-sexp 1 2 nil nil 5))))
    (check (eq (car (scan-test nil "abc" (lambda () (condition-case err (eval (nth 1 row) t) (error err)))))
               (car row))))
  (check (equal (scan-test nil "abc"
                  (lambda () (goto-char 2)
                    (list (syntax-test-error-data (lambda () (parse-partial-sexp 3 1))) (point))))
                '(("End position is smaller than start position") 2))))

(define-test deep-nesting
  ;; Past the first hundred levels the state stays exact, also when continued.
  (let ((n 300))
    (check (equal (scan-test nil (concat (make-string n ?\() "x" (make-string n ?\)))
                    (lambda ()
                      (let ((s (parse-partial-sexp 1 (1+ n))))
                        (let ((s2 (parse-partial-sexp (1+ n) (+ n 3) nil nil s)))
                          (list (car s) (nth 1 s) (length (nth 9 s)) (nth 99 (nth 9 s)) (nth 150 (nth 9 s))
                                (car s2) (nth 1 s2) (nth 2 s2) (length (nth 9 s2)))))))
                  (list n n n 100 151 (1- n) (1- n) n (1- n)))))
  ;; A hundred thousand levels parsed through, on the heap and not the machine stack.
  (let ((n 100000))
    (check (equal (scan-test nil (concat (make-string n ?\() "x" (make-string n ?\)) " y")
                    (lambda () (parse-partial-sexp 1 (+ n n 3))))
                  '(0 nil 1 nil nil nil 0 nil nil nil nil)))))

;;; syntax_parse_deep_test.ol ends here
