;;; keymap_walk_test.ol --- walking keymaps and the keymap primitives  -*- lexical-binding: t -*-

(load (concat harness-fixtures "keymap-helpers.ol") nil t)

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
  ;; A quit in a filter is not swallowed.
  (check (eq (condition-case nil
                 (keymap--get-keyelt '(menu-item "N" cmd :filter (lambda (_) (signal 'quit nil))) t)
               (quit 'quit))
             'quit))
  (check (eq (keymap--get-keyelt '(menu-item "N" cmd :filter (lambda (_) inhibit-redisplay)) t) t))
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

;;; keymap_walk_test.ol ends here
