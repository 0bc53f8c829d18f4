;;; keymap_test.ol --- lookup of events and key sequences in keymaps  -*- lexical-binding: t -*-

(load (concat harness-fixtures "keymap-helpers.ol") nil t)

(define-test lookup-table
  ;; Each row: a keymap, a key, ACCEPT-DEFAULT and the binding found.
  (let ((sub1 '(keymap (98 . B1))) (sub2 '(keymap (99 . C2))))
    (dolist (row (list (list '(keymap (97 . A) keymap (97 . B)) [97] nil 'A)
                       (list '(keymap (97) keymap (97 . B)) [97] nil nil)
                       (list '(keymap (98 . X) keymap (97 . B)) [97] nil 'B)
                       (list '(keymap (97) (97 . A)) [97] nil 'A)
                       (list (keymap-test--full '((97 . t)) '(keymap (97 . B))) [97] nil nil)
                       (list (keymap-test--full '((97 . A))) [97] nil 'A)
                       (list (keymap-test--full nil '(keymap (97 . B))) [97] nil 'B)
                       (list '(keymap (t . D)) [97] nil nil)
                       (list '(keymap (t . D)) [97] t 'D)
                       (list '(keymap (97) (t . D)) [97] t nil)
                       (list '(keymap (t . D1) (t . D2)) [97] t 'D1)
                       (list '(keymap [nil A2 B2]) [1] nil 'A2)
                       (list '(keymap [nil A2] keymap (0 . P)) [0] nil nil)
                       (list '(keymap (27 keymap (97 . A))) [134217825] nil 'A)
                       (list '(keymap (27 . cmd)) [134217825] nil nil)
                       (list '(keymap (27 keymap (t . D))) [134217825] t 'D)
                       (list '(keymap (24 keymap (52 keymap (102 . F)))) [24 52 102] nil 'F)
                       (list '(keymap (24 . cx)) [24 52 102] nil 1)
                       (list '(keymap (24 keymap (52 . c4))) [24 52 102] nil 2)
                       (list '(keymap (24 keymap)) [25] nil nil)
                       (list '(keymap (f1 . help)) [f1] nil 'help)
                       (list '(keymap (C-M-f1 . help)) [M-C-f1] nil 'help)
                       (list (list 'keymap (list 'keymap '(97 . E))) [97] nil 'E)
                       (list '(keymap (97 menu-item "Name" cmd :help "h")) [97] nil 'cmd)
                       (list '(keymap (97 "Name" . cmd)) [97] nil 'cmd)
                       (list '(keymap (97 "Name" "Help" . cmd)) [97] nil 'cmd)
                       (list '(keymap (97 . t)) [97] nil nil)
                       (list (list 'keymap (cons 97 sub1) 'keymap (cons 97 sub2)) [97 99] nil 'C2)
                       (list (list 'keymap (cons 97 sub1) 'keymap (cons 97 sub2)) [97 98] nil 'B1)
                       (list (list '(keymap (97 . A)) '(keymap (97 . B))) [97] nil 'A)
                       (list (list '(keymap (98 . A)) '(keymap (97 . B))) [97] nil 'B)))
      (check (equal (lookup-key (nth 0 row) (nth 1 row) (nth 2 row)) (nth 3 row))))))

(define-test lookup-composite-prefix
  ;; A prefix in child and parent gives both maps, the child's first and the
  ;; parent's as the tail.
  (let* ((sub1 (list 'keymap '(98 . B1)))
         (sub2 (list 'keymap '(99 . C2)))
         (parent (list 'keymap (cons 97 sub2)))
         (child (cons 'keymap (cons (cons 97 sub1) parent)))
         (found (lookup-key child [97])))
    (check (eq (car found) 'keymap))
    (check (eq (nth 1 found) sub1))
    (check (eq (nthcdr 2 found) sub2))))

(define-test lookup-strings
  (let ((map '(keymap (27 keymap (97 . meta-a)) (225 . a-acute) (120 . x))))
    ;; A unibyte meta byte is ESC and the byte without bit 7; a multibyte
    ;; character is itself.
    (check (eq (lookup-key map (unibyte-string #xe1)) 'meta-a))
    (check (eq (lookup-key map (string-to-multibyte (string 225))) 'a-acute))
    (check (eq (lookup-key map "x") 'x))
    (check (eq (lookup-key map "") map))
    (check (eq (lookup-key map []) map)))
  (check-error wrong-type-argument (lookup-key '(keymap) 'a))
  (check-error wrong-type-argument (lookup-key 'not-a-map [97]))
  (check-error wrong-type-argument (lookup-key '(keymap) '(97)))
  ;; Invalid events are reported and the lookup goes on.
  (check-not (lookup-key '(keymap (97 . A)) [1.5]))
  (check (= (lookup-key '(keymap (97 . A)) [97 1.5]) 1)))

;;; keymap_test.ol ends here
