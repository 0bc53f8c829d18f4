;;; keymap_define_test.ol --- storing bindings with define-key  -*- lexical-binding: t -*-

(load (concat harness-fixtures "keymap-helpers.ol") nil t)

(define-test define-key-table
  ;; Each row: a keymap, a key, a definition, REMOVE, and the keymap after.
  (dolist (row (list (list '(keymap) [?\C-x ?4 ?f] 'def nil '(keymap (24 keymap (52 keymap (102 . def)))))
                     (list '(keymap) (unibyte-string #xf8) 'def nil '(keymap (27 keymap (120 . def))))
                     (list '(keymap) [?\M-x] 'def nil '(keymap (27 keymap (120 . def))))
                     (list '(keymap) "\C-cx" 'def nil '(keymap (3 keymap (120 . def))))
                     (list '(keymap "Prompt" (a . b)) [k] 'def nil '(keymap (k . def) "Prompt" (a . b)))
                     (list '(keymap (97 . old)) [97] 'new nil '(keymap (97 . new)))
                     (list '(keymap (98 . b) (97 . old)) [97] nil t '(keymap (98 . b)))
                     (list '(keymap (98 . b)) [97] nil t '(keymap (98 . b)))
                     (list '(keymap (98 . b) keymap (97 . p)) [97] 'x t '(keymap (98 . b) keymap (97 . p)))
                     (list '(keymap (98 . b) keymap (97 . p)) [97] 'x nil '(keymap (97 . x) (98 . b) keymap (97 . p)))
                     (list (list 'keymap [a b c]) [1] 'x nil '(keymap [a x c]))
                     (list (list 'keymap [a b c]) [5] 'x nil '(keymap [a b c] (5 . x)))
                     (list (list 'keymap [a b c]) [1] 'x t '(keymap [a x c]))
                     (list '(keymap (keymap (97 . e))) [98] 'x nil '(keymap (keymap (98 . x) (97 . e))))
                     (list '(keymap (M-f1 . old)) [M-f1] 'new nil '(keymap (M-f1 . new)))
                     (list '(keymap) [(control meta x)] 'def nil '(keymap (27 keymap (24 . def))))
                     (list '(keymap (97 . a) (98 . b)) [(97 . 97)] nil t '(keymap (98 . b)))))
    (let ((map (keymap-test--copy (car row))))
      (check (equal (define-key map (nth 1 row) (nth 2 row) (nth 3 row)) (nth 2 row)))
      (check (equal map (nth 4 row)))))
  (check-not (define-key (make-sparse-keymap) [] 'x))
  ;; Event lists in a keyboard-macro definition are converted.
  (let ((map (make-sparse-keymap)))
    (check (equal (define-key map [mouse-1] [(control x) ?a]) [24 97]))
    (check (equal map '(keymap (mouse-1 . [24 97])))))
  ;; A range fills what a vector holds of it and the rest goes to a new
  ;; char-table after it; single bindings inside a range are changed too.
  (let ((map (list 'keymap (vector 'a 'b 'c))))
    (define-key map [(1 . 5)] 'x)
    (check (equal (nth 1 map) [a x x]))
    (check (eq (aref (nth 2 map) 5) 'x))
    (check (eq (lookup-key map [4]) 'x)))
  (let ((map (list 'keymap (cons 97 'a) (cons 98 'b) (cons 99 'c))))
    (define-key map [(97 . 98)] 'x)
    (check (char-table-p (nth 1 map)))
    (check (equal (nthcdr 2 map) '((97 . x) (98 . x) (99 . c)))))
  ;; Character ranges in a sparse keymap make a char-table of their own.
  (let ((map (make-sparse-keymap)))
    (define-key map [(97 . 122)] 'letter)
    (check (char-table-p (nth 1 map)))
    (check (eq (lookup-key map [109]) 'letter))
    (check-not (lookup-key map [65]))))

(define-test define-key-full-keymap
  ;; The char-table holds characters: nil is stored as t (explicitly
  ;; unbound), REMOVE stores nil so that the parent shows through.
  (let* ((parent '(keymap (97 . from-parent)))
         (map (make-keymap)))
    (set-keymap-parent map parent)
    (define-key map "a" 'mine)
    (check (eq (aref (nth 1 map) 97) 'mine))
    (define-key map "a" nil)
    (check (eq (aref (nth 1 map) 97) t))
    (check-not (lookup-key map "a"))
    (define-key map "a" nil t)
    (check-not (aref (nth 1 map) 97))
    (check (eq (lookup-key map "a") 'from-parent))
    ;; Keys that are not plain characters go after the char-table.
    (define-key map [f1] 'help)
    (check (equal (nth 2 map) '(f1 . help)))
    (define-key map [(?x . ?z)] 'xyz)
    (check (eq (aref (nth 1 map) ?y) 'xyz))
    (check (eq (char-table-subtype (nth 1 map)) 'keymap))
    (check (equal (nthcdr 3 map) parent))))

;;; keymap_define_test.ol ends here
