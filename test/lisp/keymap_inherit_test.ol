;;; keymap_inherit_test.ol --- keymap parents, prompts and copying  -*- lexical-binding: t -*-

(load (concat harness-fixtures "keymap-helpers.ol") nil t)

(define-test keymap-parents
  (let* ((grand (list 'keymap "Grand prompt" '(103 . g)))
         (parent (list 'keymap '(112 . p)))
         (child (list 'keymap "Child" '(99 . c))))
    (check (eq (set-keymap-parent parent grand) grand))
    (check (eq (set-keymap-parent child parent) parent))
    (check (eq (keymap-parent child) parent))
    (check (eq (keymap-parent parent) grand))
    (check-not (keymap-parent grand))
    (check (equal (keymap-prompt child) "Child"))
    (check (equal (keymap-prompt parent) "Grand prompt"))
    ;; A cycle is refused and nothing changes.
    (check (equal (condition-case err (set-keymap-parent grand child) (error (cdr err)))
                  '("Cyclic keymap inheritance")))
    (check-not (keymap-parent grand))
    (check-error error (set-keymap-parent child child))
    ;; A new parent replaces the old and keeps the prompt and the bindings.
    (let ((other (list 'keymap '(111 . o))))
      (set-keymap-parent child other)
      (check (equal child (list 'keymap "Child" '(99 . c) 'keymap '(111 . o))))
      (check (eq (lookup-key child "o") 'o))
      (check-not (lookup-key child "p"))
      (set-keymap-parent child nil)
      (check (equal child '(keymap "Child" (99 . c)))))
    ;; A symbol naming a keymap may be the parent's tail.
    (fset 'keymap-test--named parent)
    (let ((m (list 'keymap '(1 . one))))
      (setcdr (cdr m) 'keymap-test--named)
      (check (eq (keymap-parent m) parent))
      (check (eq (lookup-key m "p") 'p)))
    (fmakunbound 'keymap-test--named)
    (check-error wrong-type-argument (set-keymap-parent child 'not-a-map))
    (check-error wrong-type-argument (keymap-parent 'not-a-map))))

(define-test copying-keymaps
  (let* ((parent (list 'keymap '(112 . p)))
         (sub (list 'keymap '(102 . f)))
         (item (list 'menu-item "Sub" sub :help "h"))
         (map (list 'keymap (cons 24 sub) (cons 25 item) (cons 26 (cons "Old" sub)) [a b] "Prompt")))
    (nconc map parent)
    (let ((copy (copy-keymap map)))
      (check (equal copy map))
      (check-not (eq copy map))
      (check (eq (keymap-parent copy) parent))
      (check-not (eq (cdr (nth 1 copy)) sub))
      (check (equal (cdr (nth 1 copy)) sub))
      ;; The menu item's keymap is copied, its properties shared.
      (check-not (eq (nth 2 (cdr (nth 2 copy))) sub))
      (check (eq (nthcdr 3 (cdr (nth 2 copy))) (nthcdr 3 item)))
      (check-not (eq (cdr (cdr (nth 3 copy))) sub))
      (check-not (eq (nth 4 copy) (nth 4 map)))
      (check (eq (nth 5 copy) (nth 5 map)))))
  (let ((full (make-keymap)))
    (define-key full "a" (list 'keymap '(98 . b)))
    (let ((copy (copy-keymap full)))
      (check-not (eq (aref (nth 1 copy) 97) (aref (nth 1 full) 97)))
      (check (equal (lookup-key copy "ab") 'b))))
  ;; A keymap that contains itself is refused once the copy is too deep.
  (let ((loop (list 'keymap)))
    (setcdr loop (list (cons 97 loop)))
    (check (equal (condition-case err (copy-keymap loop) (error (cdr err)))
                  '("Possible infinite recursion when copying keymap")))))

;;; keymap_inherit_test.ol ends here
