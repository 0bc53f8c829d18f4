;;; keymap_active_test.ol --- the active keymaps for point and for clicks  -*- lexical-binding: t -*-

(load (concat harness-fixtures "keymap-helpers.ol") nil t)

(define-test active-maps-in-order
  (keymap-active-test--with-maps
   (let ((local (list 'keymap '(1 . local))) (prop (list 'keymap '(1 . prop)))
         (ma (list 'keymap '(1 . ma))) (mb (list 'keymap '(1 . mb))) (over (list 'keymap '(2 . over)))
         (emu (list 'keymap '(1 . emu))) (term (list 'keymap '(3 . term))) (olm (list 'keymap '(4 . olm))))
     (insert "abcdef")
     (use-local-map local)
     (put-text-property 3 5 'keymap prop)
     (setq minor-mode-map-alist (list (cons 'keymap-active-test--a ma) (cons 'keymap-active-test--b mb)
                                      (cons 'keymap-active-test--void ma) (cons 'keymap-active-test--a 'unbound-fn)))
     (goto-char 1)
     (check (equal (current-active-maps) (list ma mb local (current-global-map))))
     (check (equal (current-minor-mode-maps) (list ma mb)))
     (check (equal (current-active-maps nil 4) (list prop ma mb local (current-global-map))))
     ;; A variable in the overriding alist replaces its entry and comes first;
     ;; emulation alists, given as a symbol, come before both.
     (setq minor-mode-overriding-map-alist (list (cons 'keymap-active-test--b over)))
     (setq keymap-active-test--alist (list (cons 'keymap-active-test--a emu)))
     (setq emulation-mode-map-alists '(keymap-active-test--alist))
     (check (equal (current-minor-mode-maps) (list emu over ma)))
     (setq keymap-active-test--b nil)
     (check (equal (current-minor-mode-maps) (list emu ma)))
     (setq keymap-active-test--b t)
     ;; The overriding maps, obeyed only with OLP.
     (setq overriding-local-map olm)
     (check (equal (current-active-maps t) (list olm (current-global-map))))
     (check (equal (length (current-active-maps)) 5))
     (setq overriding-terminal-local-map term)
     (check (equal (current-active-maps t) (list term emu over ma local (current-global-map))))
     (check (eq (key-binding [3]) 'term))
     (setq overriding-terminal-local-map nil overriding-local-map nil)
     (check (eq (key-binding [1]) 'emu))
     (check (equal (minor-mode-key-binding [1]) '((keymap-active-test--a . emu))))
     (check-error args-out-of-range (current-active-maps nil 100)))))

(define-test active-maps-for-clicks
  (keymap-active-test--with-maps
   (let ((local (list 'keymap '(1 . local))) (prop (list 'keymap '(1 . prop)))
         (sprop (list 'keymap '(1 . string-prop))) (ma (list 'keymap '(5 . ma)))
         (window (selected-window)))
     (insert "abcdef")
     (use-local-map local)
     (put-text-property 3 5 'keymap prop)
     (setq minor-mode-map-alist (list (cons 'keymap-active-test--a ma)))
     (let ((other (window-buffer window)))
       (set-window-buffer window (current-buffer))
       (unwind-protect
           (progn
             ;; A click in the buffer text uses the clicked position.
             (check (equal (current-active-maps nil (list window 4 '(0 . 0) 0 nil 4))
                           (list prop ma local (current-global-map))))
             ;; A click on a mode-line string without properties: only the
             ;; minor-mode maps and the global map.
             (check (equal (current-active-maps nil (list window 'mode-line '(0 . 0) 0 (cons "text" 1) 1))
                           (list ma (current-global-map))))
             ;; A string with its own keymap elsewhere keeps the buffer's local map.
             (check (equal (current-active-maps
                            nil (list window 'left-margin '(0 . 0) 0 (cons (let ((s (copy-sequence "s"))) (put-text-property 0 1 'keymap sprop s) s) 0) 1))
                           (list sprop ma local (current-global-map))))
             ;; key-binding takes the position from a click event.
             (put 'keymap-active-test-click 'event-kind 'mouse-click)
             (define-key prop [keymap-active-test-click] 'clicked)
             (check (eq (key-binding (vector (list 'keymap-active-test-click (list window 4 '(0 . 0) 0 nil 4))))
                        'clicked))
             (check (eq (key-binding (vector 'mode-line
                                             (list 'keymap-active-test-click (list window 4 '(0 . 0) 0 nil 4))))
                        nil))
             (check-not (key-binding (vector (list 'keymap-active-test-click (list window 1 '(0 . 0) 0 nil 1))))))
         (set-window-buffer window other))))))

;;; keymap_active_test.ol ends here
