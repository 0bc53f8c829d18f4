;;; search_regexp_nested_test.ol --- compiling and matching deeply nested repeated groups  -*- lexical-binding: t -*-

;; Random valid patterns from a small grammar: groups (capturing, shy and
;; explicitly numbered, one number per level) nested DEPTH deep, each repeated, around repeated atoms and
;; alternatives.  Every repetition admits zero, so each pattern followed by
;; "b" matches "b" at 0 once it compiles.
(defun search-test-pattern (depth)
  (let* ((reps ["*" "*?" "?" "??" "\\{0,2\\}" "\\{0,\\}"])
         (atoms ["a" "[ab]" "." "\\w" "\\(?:a\\)"])
         (rep (lambda () (aref reps (random (length reps)))))
         (atom (lambda () (concat (aref atoms (random (length atoms))) (funcall rep))))
         (inner (if (= depth 0) (funcall atom) (search-test-pattern (1- depth))))
         (open (aref (vector "\\(" "\\(?:" (format "\\(?%d:" (+ 10 depth))) (random 3)))
         (body (if (= (random 3) 0) inner (concat (funcall atom) inner (funcall atom)))))
    (if (= (random 4) 0) (setq body (concat body "\\|" (funcall atom))))
    (concat open body "\\)" (funcall rep))))

(define-test deeply-nested-repeated-groups-compile
  (random "nested repeated groups")
  (let ((bad nil))
    ;; Fewer under collection stress, where RERID_TEST_NESTED_PATTERNS says how many.
    (dotimes (i (string-to-number (or (getenv-internal "RERID_TEST_NESTED_PATTERNS") "400")))
      (let* ((pattern (concat (search-test-pattern (+ 3 (% i 3))) "b"))
             (result (condition-case err (string-match pattern "b") (error err))))
        (if (not (eql result 0)) (setq bad (cons (list pattern result) bad)))))
    (check (equal bad nil)))
  ;; Four repeated groups nest when all four close; one close short is unmatched.
  (check (equal (string-match "\\(\\(\\(\\(a*\\)*\\)*\\)*\\)*b" "aaab") 0))
  (check (equal (condition-case err (string-match "\\(\\(\\(\\(a*\\)*\\)*\\)*b" "aaab") (invalid-regexp err))
                '(invalid-regexp "Unmatched ( or \\("))))

;;; search_regexp_nested_test.ol ends here
