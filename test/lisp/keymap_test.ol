;;; keymap_test.ol --- keymap lookup, storing, inheritance, copying and walking  -*- lexical-binding: t -*-

(defun keymap-test--full (entries &optional parent)
  "A full keymap whose char-table holds ENTRIES ((CHAR . VALUE) ...), with PARENT."
  (let ((map (make-keymap)))
    (dolist (e entries) (aset (nth 1 map) (car e) (cdr e)))
    (if parent (setcdr (cdr map) parent))
    map))

(defun keymap-test--copy (tree)
  "A copy of TREE whose conses and vectors are all new."
  (cond ((consp tree) (cons (keymap-test--copy (car tree)) (keymap-test--copy (cdr tree))))
        ((vectorp tree) (apply #'vector (mapcar #'keymap-test--copy tree)))
        (t tree)))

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

(define-test lookup-menu-bar-names
  ;; Menu names written with upper case and spaces find the bindings stored
  ;; under lower case and dashes.
  (let* ((lower (intern (string #xef #x6c #x65)))       ; "\u00efle"
         (upper (intern (string #xcf #x6c #x65)))       ; "\u00cfle"
         (spaced (intern (string #xef ?\s #x6d)))       ; "\u00ef m"
         (dashed (intern (string #xef ?- #x6d)))
         (map (list 'keymap (list 'menu-bar 'keymap (cons lower 'found) (cons dashed 'dash)
                                  '(my-menu . mine) '(file . file-menu)))))
    (check (eq (lookup-key map (vector 'menu-bar upper)) 'found))
    (check (eq (lookup-key map (vector 'menu-bar spaced)) 'dash))
    (check (eq (lookup-key map (vector 'menu-bar (intern "my menu"))) 'mine))
    (check-not (lookup-key map (vector 'menu-bar 'absent)))
    ;; Only menu-bar keys are retried.
    (check-not (lookup-key (list 'keymap (cons lower 'found)) (vector upper)))
    (check (eq (lookup-key map (vector 'menu-bar (intern (string-to-multibyte "File")))) 'file-menu))
    ;; A unibyte name is downcased by the case conversion functions.
    (if (fboundp 'downcase)
        (check (eq (lookup-key map (vector 'menu-bar (intern (string-to-unibyte "File")))) 'file-menu)))))

(define-test autoloaded-keymaps
  (let ((file (expand-file-name "keymap-autoload" harness-fixtures)))
    (fset 'keymap-test--lazy-map (list 'autoload file nil nil 'keymap))
    ;; keymapp does not load; a lookup through it does.
    (check (keymapp 'keymap-test--lazy-map))
    (check (eq (car (symbol-function 'keymap-test--lazy-map)) 'autoload))
    (check (eq (lookup-key '(keymap (24 . keymap-test--lazy-map)) [24 97]) 'from-file))
    (check (eq (car (symbol-function 'keymap-test--lazy-map)) 'keymap))
    (fmakunbound 'keymap-test--lazy-map))
  ;; An autoload of a function is not a keymap.
  (fset 'keymap-test--lazy-fn '(autoload "nowhere" nil nil nil))
  (check-not (keymapp 'keymap-test--lazy-fn))
  (fmakunbound 'keymap-test--lazy-fn))

(define-test circular-spine-quits
  ;; A circular spine is searched until a quit interrupts it.
  (let ((map (list 'keymap '(98 . b) '(99 . c))))
    (setcdr (nthcdr 2 map) (cdr map))
    (check (eq (catch 'out
                 (let ((timer-count 0))
                   (condition-case nil
                       (let ((quit-flag t)) (lookup-key map [97]) 'not-interrupted)
                     (quit 'interrupted))))
               'interrupted))))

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

(define-test define-key-prefixes
  ;; A prefix bound only in the parent gets a map of its own in the child;
  ;; both take part in lookups.
  (let* ((parent (list 'keymap (list 24 'keymap '(102 . find))))
         (child (make-sparse-keymap)))
    (set-keymap-parent child parent)
    (define-key child "\C-xs" 'save)
    (check (equal (nth 1 child) '(24 keymap (115 . save))))
    (check (eq (lookup-key child "\C-xs") 'save))
    (check (eq (lookup-key child "\C-xf") 'find))
    (check (equal parent '(keymap (24 keymap (102 . find))))))
  ;; Each row: a keymap, a key, and the data of the non-prefix error.
  (dolist (row (list (list '(keymap (27 . cmd)) [?\M-x] '("Key sequence M-x starts with non-prefix key ESC"))
                     (list '(keymap (3 keymap (27 . cmd))) [?\C-c ?\M-x]
                           '("Key sequence C-c M-x starts with non-prefix key C-c ESC"))
                     (list '(keymap (24 . cmd)) [?\C-x ?f] '("Key sequence C-x f starts with non-prefix key C-x"))
                     (list '(keymap (24 keymap (52 . cmd))) "\C-x4f"
                           '("Key sequence C-x 4 f starts with non-prefix key C-x 4"))))
    (check (equal (condition-case err (define-key (keymap-test--copy (car row)) (nth 1 row) 'x) (error (cdr err)))
                  (nth 2 row))))
  ;; Function keys written as symbols for characters are refused.
  (dolist (row '(([C-RET] "To bind the key C-RET, use [?\\C-\\r], not [C-RET]")
                 ([TAB] "To bind the key TAB, use [?\\t], not [TAB]")
                 ([M-C-SPC] "To bind the key C-M-SPC, use [?\\C-\\M- ], not [C-M-SPC]")
                 ([?a DEL] "To bind the key DEL, use [?\\d], not [DEL]")))
    (check (equal (condition-case err (define-key (make-sparse-keymap) (car row) 'x) (error (cdr err)))
                  (cdr row))))
  (check-error wrong-type-argument (define-key (make-sparse-keymap) [(97 . 1.5)] 'x))
  (check-error wrong-type-argument (define-key 'no-map [97] 'x))
  (check-error wrong-type-argument (define-key (make-sparse-keymap) 97 'x))
  (check (string-search "keymap" (car (condition-case err (define-key (make-sparse-keymap) [keymap] 'x)
                                         (error (cdr err))))))
  (check (string-search "reserved for embedded parent maps"
                        (car (condition-case err (define-key (make-sparse-keymap) [keymap] 'x) (error (cdr err)))))))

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

(define-test walking-keymaps
  (let* ((parent (list 'keymap '(112 . p) '(97 . pa)))
         (map (list 'keymap '(97 . a) [v0 nil] '(98 . t) (list 'keymap '(101 . e)) '(99 . c)))
         (seen nil))
    (nconc map parent)
    (map-keymap (lambda (k v) (push (cons k v) seen)) map)
    ;; The keymap's own bindings, the embedded one where it stands, then the
    ;; parent's; a binding t is passed as nil.
    (check (equal (nreverse seen) '((97 . a) (0 . v0) (1) (98) (101 . e) (99 . c) (112 . p) (97 . pa))))
    (setq seen nil)
    (check (eq (map-keymap-internal (lambda (k v) (push (cons k v) seen)) map) (nthcdr 4 map)))
    (check (equal (nreverse seen) '((97 . a) (0 . v0) (1) (98))))
    (setq seen nil)
    (check (eq (map-keymap-internal (lambda (k v) (push k seen)) parent) nil))
    (check (equal seen '(97 112))))
  ;; Char-table runs are given as fresh ranges.
  (let ((full (make-keymap)) (seen nil))
    (define-key full [(97 . 99)] 'abc)
    (define-key full "z" 'z)
    (map-keymap (lambda (k v) (push (cons k v) seen)) full)
    (check (equal (nreverse seen) '(((97 . 99) . abc) (122 . z))))
    (check-not (eq (car (car seen)) (car (car (cdr seen))))))
  (check-error wrong-type-argument (map-keymap #'ignore 'not-a-map)))

(define-test keymap-primitives
  (check (equal (make-sparse-keymap) '(keymap)))
  (check (equal (make-sparse-keymap "P") '(keymap "P")))
  (let ((m (make-keymap "P")))
    (check (char-table-p (nth 1 m)))
    (check (equal (nth 2 m) "P"))
    (check (= (length m) 3)))
  (check (keymapp '(keymap)))
  (check-not (keymapp '(not-keymap)))
  (check-not (keymapp nil))
  (check-not (keymapp 'car))
  (check (equal (keymap--get-keyelt '(menu-item "N" cmd :filter ignore) nil) 'cmd))
  (check-not (keymap--get-keyelt '(menu-item "N" cmd :filter ignore) t))
  (check (equal (keymap--get-keyelt '(menu-item "N" cmd :filter (lambda (d) (list d d))) t) '(cmd cmd)))
  ;; An error in a filter gives nil.
  (check-not (keymap--get-keyelt '(menu-item "N" cmd :filter car) t))
  (check (equal (keymap--get-keyelt '(menu-item) t) '(menu-item)))
  (check (eq (keymap--get-keyelt '("Old" "Help" . cmd) nil) 'cmd))
  (let ((g (current-global-map)) (l (current-local-map)) (m (make-sparse-keymap)))
    (fset 'keymap-test--map m)
    (use-local-map 'keymap-test--map)
    (check (eq (current-local-map) m))
    (use-local-map nil)
    (check-not (current-local-map))
    (use-global-map 'keymap-test--map)
    (check (eq (current-global-map) m))
    (use-global-map g)
    (use-local-map l)
    (fmakunbound 'keymap-test--map)
    (check-error wrong-type-argument (use-global-map 'not-a-map))))

;;; keymap_test.ol ends here
