;;; keymap_where_test.ol --- accessible keymaps and the reverse lookup  -*- lexical-binding: t -*-

(load (concat harness-fixtures "keymap-helpers.ol") nil t)

(define-test accessible-keymaps
  (let* ((ctl-x (list 'keymap '(102 . find)))
         (esc-g (list 'keymap '(103 . goto)))
         (esc (list 'keymap (cons 103 esc-g)))
         (map (list 'keymap (cons 24 ctl-x) (cons 27 esc))))
    (check (equal (accessible-keymaps map) (list (cons [] map) (cons [24] ctl-x) (cons [27] esc) (cons [?\M-g] esc-g))))
    (check (equal (accessible-keymaps map [27]) (list (cons [27] esc) (cons [27 103] esc-g))))
    (check (equal (accessible-keymaps map "\C-x") (list (cons [24] ctl-x))))
    (check-not (accessible-keymaps map [25]))
    ;; A keymap bound inside itself is listed once.
    (setcdr ctl-x (cons (cons 24 ctl-x) (cdr ctl-x)))
    (setcdr esc-g (cons (cons 1 map) (cdr esc-g)))
    (check (= (length (accessible-keymaps map)) 4))
    (check-error wrong-type-argument (accessible-keymaps 'not-a-map))))

(define-test where-is
  (keymap-active-test--with-maps
   (let ((local (make-sparse-keymap)) (global (make-sparse-keymap)))
     (define-key global [f5] 'cmd)
     (define-key global "\C-cg" 'cmd)
     (define-key global "\C-cs" 'cmd)
     (define-key local "\C-cs" 'other)
     (define-key global [remap remapped-cmd] 'cmd)
     (define-key global "\C-cr" 'remapped-cmd)
     (define-key global [menu-bar file open] '(menu-item "Open" cmd))
     (define-key global [menu-bar file] '(keymap (save "Save" . cmd)))
     (let ((maps (list local global)))
       ;; Shadowed keys are left out, remapped ones come after the direct ones.
       (check (equal (where-is-internal 'cmd maps) (list [f5] [3 103] [menu-bar file save] [3 114])))
       (check (equal (where-is-internal 'cmd maps t) [3 103]))
       (check (equal (where-is-internal 'cmd maps 'non-ascii) [f5]))
       (check (equal (where-is-internal 'cmd maps nil nil t) (list [f5] [remap remapped-cmd] [3 103] [menu-bar file save])))
       ;; A command remapped to another one: the other's keys.
       (check (equal (where-is-internal 'remapped-cmd maps) (where-is-internal 'cmd maps)))
       (check (equal (where-is-internal 'remapped-cmd maps nil nil t) (list [3 114])))
       (check (equal (where-is-internal 'other maps) (list [3 115])))
       ;; The advertised key, when still bound.
       (put 'cmd :advertised-binding [f5])
       (check (equal (where-is-internal 'cmd maps t) [f5]))
       (put 'cmd :advertised-binding (list [f6] [3 103]))
       (check (equal (where-is-internal 'cmd maps t) [3 103]))
       (put 'cmd :advertised-binding (list [f6]))
       (check (equal (where-is-internal 'cmd maps t) [3 103]))
       (put 'cmd :advertised-binding nil)
       ;; A preferred modifier.
       (define-key global [?\s-x] 'cmd)
       (let ((where-is-preferred-modifier 'super))
         (check (equal (where-is-internal 'cmd maps t) (vector ?\s-x)))))
     ;; A menu path ending in an item's name.
     (let ((menu (list 'keymap (list 'menu-bar 'keymap (list 'edit 'keymap (cons "Item" 'menu-cmd))))))
       (check (equal (where-is-internal 'menu-cmd (list menu)) (list [menu-bar edit "(any string)"])))
       (check-not (where-is-internal 'menu-cmd (list menu) t)))
     ;; KEYMAP a single keymap: it and the global map.
     (use-global-map global)
     (check (equal (where-is-internal 'other local) (list [3 115]))))))

;;; keymap_where_test.ol ends here
