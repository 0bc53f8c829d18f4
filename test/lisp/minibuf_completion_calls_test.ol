;;; minibuf_completion_calls_test.ol --- completion under regexps and predicates, and of buffer names  -*- lexical-binding: t -*-

(load (concat harness-fixtures "completion-helpers.ol") nil t)

(define-test regexps-and-predicates
  (let* ((calls nil)
         (record (lambda (&rest args) (setq calls (cons args calls)) t))
         (seen (lambda (value) (prog1 (list value (reverse calls)) (setq calls nil)))))
    ;; The regexps are tested first: the predicate sees only what they let through.
    (let ((completion-regexp-list '("b" "^f")))
      (check (equal (list (funcall seen (all-completions "f" '("fa" "fb" "xb" "fbb") record))
                          (funcall seen (try-completion "f" '("fa" "fb") record))
                          (funcall seen (test-completion "fa" '("fa") record))
                          (funcall seen (test-completion "fb" '("fb") record)))
                    '((("fb" "fbb") (("fb") ("fbb"))) ("fb" (("fb"))) (nil nil) (t (("fb")))))))
    ;; Case in the regexps follows completion-ignore-case.
    (let ((completion-regexp-list '("B")))
      (check (equal (list (all-completions "" '("ab"))
                          (let ((completion-ignore-case t)) (list (all-completions "" '("ab")) (test-completion "AB" '("ab")))))
                    '(nil (("ab") t)))))
    ;; The predicate's arguments: the list element, the symbol, or a key and its value.
    (let ((names #'(lambda (args) (mapcar #'(lambda (a) (mapcar #'(lambda (x) (if (symbolp x) (symbol-name x) x)) a)) args))))
      (check (equal (mapcar #'(lambda (coll) (all-completions "p" coll record) (funcall names (car (cdr (funcall seen nil)))))
                            (list '(("pa" . 1) "pb" pc) (completion-test--obarray '("pa"))
                                  (completion-test--hash '(("pa" . 1) (pb . 2)))))
                    '(((("pa" . 1)) ("pb") ("pc")) (("pa")) (("pa" 1) ("pb" 2)))))
      (try-completion "p" (completion-test--hash '(("pa" . 1) (pb . 2))) record)
      (check (equal (funcall names (car (cdr (funcall seen nil)))) '(("pa" 1) ("pb" 2)))))
    ;; test-completion hands the same arguments and returns the predicate's value.
    (let ((ob (completion-test--obarray '("pa"))))
      (check (equal (list (test-completion "pb" (completion-test--hash '(("pa" . 1) (pb . 2))) #'list)
                          (test-completion "pa" (completion-test--hash '(("pa" . 1))) #'list)
                          (test-completion "pa" '(("pa" . 1)) #'list)
                          (eq (test-completion "pa" ob #'identity) (intern-soft "pa" ob))
                          (test-completion "pa" '("pa") #'(lambda (_) nil)))
                    '((pb 2) ("pa" 1) (("pa" . 1)) t nil)))))
  ;; commandp is applied to the element itself, for a hash table its key.
  (defalias 'completion-test-cmd #'(lambda () (interactive) nil))
  (defalias 'completion-test-fn #'(lambda () nil))
  (check (equal (list (all-completions "completion-test-" '(completion-test-cmd completion-test-fn) 'commandp)
                      (all-completions "completion-test-"
                                       (completion-test--hash '((completion-test-cmd . 1) (completion-test-fn . 2)))
                                       'commandp))
                '(("completion-test-cmd") ("completion-test-cmd"))))
  (check-error wrong-type-argument (let ((completion-regexp-list '(1))) (all-completions "" '("a"))))
  (check-error wrong-type-argument (let ((completion-regexp-list '(1))) (test-completion "a" '("a"))))
  ;; An error in the predicate passes through.
  (check-error arith-error (all-completions "" '("a") #'(lambda (_) (/ 1 0)))))

(define-test internal-complete-buffer
  (let ((bufs (list (get-buffer-create "icb-one") (get-buffer-create "icb-two") (get-buffer-create " icb-hidden"))))
    (unwind-protect
        (let ((all (internal-complete-buffer "" nil t)))
          (check (equal (list (internal-complete-buffer "icb-" nil nil)
                              (internal-complete-buffer "icb-o" nil nil)
                              (sort (internal-complete-buffer "icb" nil t) #'string-lessp)
                              (internal-complete-buffer " icb" nil t)
                              ;; The predicate gets the buffer list's (NAME . BUFFER) elements.
                              (internal-complete-buffer "icb" #'(lambda (e) (eq (cdr e) (car bufs))) t)
                              (internal-complete-buffer "icb-two" nil 'lambda)
                              (internal-complete-buffer "icb" nil 'lambda)
                              (internal-complete-buffer "" nil 'metadata)
                              (internal-complete-buffer "" nil 'other))
                        '("icb-" "icb-one" ("icb-one" "icb-two") (" icb-hidden") ("icb-one") t nil
                          (metadata (category . buffer) (cycle-sort-function . identity)) nil)))
          ;; An empty STRING leaves out internal buffers; the rest keep the buffer list's order.
          (check (member "icb-one" all))
          (check (equal all (delq nil (mapcar #'(lambda (b) (if (eq (aref (buffer-name b) 0) ?\s) nil (buffer-name b)))
                                              (buffer-list)))))
          ;; With every buffer internal, all of them are offered; with some left out, none.
          (let ((renamed nil))
            (unwind-protect
                (progn
                  (dolist (b (buffer-list))
                    (unless (eq (aref (buffer-name b) 0) ?\s)
                      (setq renamed (cons (cons b (buffer-name b)) renamed))
                      (save-current-buffer (set-buffer b) (rename-buffer (concat " " (buffer-name))))))
                  (check (equal (list (internal-complete-buffer "" nil t)
                                      (internal-complete-buffer "" #'(lambda (e) (not (eq (cdr e) (car bufs)))) t))
                                (list (mapcar #'buffer-name (buffer-list)) nil))))
              (dolist (r renamed) (save-current-buffer (set-buffer (car r)) (rename-buffer (cdr r)))))))
      (mapc #'kill-buffer bufs))))
