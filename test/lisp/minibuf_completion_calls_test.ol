;;; minibuf_completion_calls_test.ol --- completion under regexps and predicates, and of buffer names  -*- lexical-binding: t -*-

(load (concat harness-fixtures "completion-helpers.ol") nil t)

(define-test regexps-and-predicates
  (let ((calls nil))
    (let ((record (lambda (&rest args) (setq calls (cons args calls)) t)))
      ;; The regexps are tested first: the predicate sees only what they let through.
      (let ((completion-regexp-list '("b" "^f")))
        (check (equal (all-completions "f" '("fa" "fb" "xb" "fbb") record) '("fb" "fbb")))
        (check (equal (nreverse calls) '(("fb") ("fbb"))))
        (setq calls nil)
        (check (equal (try-completion "f" '("fa" "fb") record) "fb"))
        (check (equal calls '(("fb"))))
        (setq calls nil)
        (check-not (test-completion "fa" '("fa") record))
        (check-not calls)
        (check (test-completion "fb" '("fb") record))
        (check (equal calls '(("fb")))))
      (let ((completion-regexp-list '("B")))
        (check-not (all-completions "" '("ab")))
        (let ((completion-ignore-case t))
          (check (equal (all-completions "" '("ab")) '("ab")))
          (check (test-completion "AB" '("ab")))))
      ;; The predicate's arguments: the list element, the symbol, or a key and its value.
      (dolist (row (list (list '(("pa" . 1) "pb" pc) '((("pa" . 1)) ("pb") (pc)))
                         (list (completion-test--obarray '("pa")) (list (list (intern "pa" (obarray-make)))))
                         (list (completion-test--hash '(("pa" . 1) (pb . 2))) '(("pa" 1) (pb 2)))))
        (setq calls nil)
        (all-completions "p" (car row) record)
        (check (equal (list (car row) (mapcar (lambda (a) (mapcar (lambda (x) (if (symbolp x) (symbol-name x) x)) a))
                                              (nreverse calls)))
                      (list (car row) (mapcar (lambda (a) (mapcar (lambda (x) (if (symbolp x) (symbol-name x) x)) a))
                                              (car (cdr row)))))))
      ;; test-completion hands the same arguments and returns the predicate's value.
      (check (equal (test-completion "pb" (completion-test--hash '(("pa" . 1) (pb . 2))) #'list) '(pb 2)))
      (check (equal (test-completion "pa" (completion-test--hash '(("pa" . 1))) #'list) '("pa" 1)))
      (check (equal (test-completion "pa" '(("pa" . 1)) #'list) '(("pa" . 1))))
      (let ((ob (completion-test--obarray '("pa"))))
        (check (eq (test-completion "pa" ob #'identity) (intern-soft "pa" ob))))
      (check-not (test-completion "pa" '("pa") (lambda (_) nil)))))
  ;; commandp is applied to the element itself, for a hash table its key.
  (defalias 'completion-test-cmd (lambda () (interactive) nil))
  (defalias 'completion-test-fn (lambda () nil))
  (check (equal (all-completions "completion-test-" '(completion-test-cmd completion-test-fn) 'commandp)
                '("completion-test-cmd")))
  (check (equal (all-completions "completion-test-"
                                 (completion-test--hash '((completion-test-cmd . 1) (completion-test-fn . 2)))
                                 'commandp)
                '("completion-test-cmd")))
  (check-error wrong-type-argument (let ((completion-regexp-list '(1))) (all-completions "" '("a"))))
  (check-error wrong-type-argument (let ((completion-regexp-list '(1))) (test-completion "a" '("a"))))
  ;; An error in the predicate passes through.
  (check-error arith-error (all-completions "" '("a") (lambda (_) (/ 1 0)))))

(define-test internal-complete-buffer
  (let ((bufs (list (get-buffer-create "icb-one") (get-buffer-create "icb-two") (get-buffer-create " icb-hidden"))))
    (unwind-protect
        (progn
          (check (equal (internal-complete-buffer "icb-" nil nil) "icb-"))
          (check (equal (internal-complete-buffer "icb-o" nil nil) "icb-one"))
          (check (equal (sort (internal-complete-buffer "icb" nil t) #'string-lessp) '("icb-one" "icb-two")))
          (check (equal (internal-complete-buffer " icb" nil t) '(" icb-hidden")))
          (let ((all (internal-complete-buffer "" nil t)))
            (check (member "icb-one" all))
            (check-not (member " icb-hidden" all))
            (check-not (member " *Minibuf-0*" all))
            ;; The names that stay keep the buffer list's order.
            (check (equal all (delq nil (mapcar (lambda (b) (if (eq (aref (buffer-name b) 0) ?\s) nil (buffer-name b)))
                                                (buffer-list))))))
          ;; The predicate gets the buffer list's (NAME . BUFFER) elements.
          (check (equal (internal-complete-buffer "icb" (lambda (e) (eq (cdr e) (car bufs))) t) '("icb-one")))
          (check (eq (internal-complete-buffer "icb-two" nil 'lambda) t))
          (check-not (internal-complete-buffer "icb" nil 'lambda))
          (check (equal (internal-complete-buffer "" nil 'metadata)
                        '(metadata (category . buffer) (cycle-sort-function . identity))))
          (check-not (internal-complete-buffer "" nil 'other))
          ;; With every buffer internal, all of them are offered; with some left out, none.
          (let ((renamed nil))
            (unwind-protect
                (progn
                  (dolist (b (buffer-list))
                    (unless (eq (aref (buffer-name b) 0) ?\s)
                      (setq renamed (cons (cons b (buffer-name b)) renamed))
                      (save-current-buffer (set-buffer b) (rename-buffer (concat " " (buffer-name))))))
                  (check (equal (internal-complete-buffer "" nil t) (mapcar #'buffer-name (buffer-list))))
                  (check-not (internal-complete-buffer "" (lambda (e) (not (eq (cdr e) (car bufs)))) t)))
              (dolist (r renamed) (save-current-buffer (set-buffer (car r)) (rename-buffer (cdr r)))))))
      (mapc #'kill-buffer bufs))))
