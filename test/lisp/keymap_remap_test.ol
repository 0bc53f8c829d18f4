;;; keymap_remap_test.ol --- many minor-mode maps and command remapping  -*- lexical-binding: t -*-

(load (concat harness-fixtures "keymap-helpers.ol") nil t)

(define-test many-minor-modes
  (keymap-active-test--with-maps
   (let ((alist nil) (maps nil))
     (dotimes (i 65)
       (let ((var (intern (concat "keymap-active-test--m" (number-to-string i)))) (map (list 'keymap (cons i 'cmd))))
         (set var t)
         (setq alist (cons (cons var map) alist) maps (cons map maps))))
     (setq minor-mode-map-alist alist)
     (check (= (length (current-minor-mode-maps)) 65))
     (check (equal (current-minor-mode-maps) maps)))))

(define-test remapping
  (keymap-active-test--with-maps
   (let ((local (make-sparse-keymap)))
     (use-local-map local)
     (define-key local "a" 'old-cmd)
     (define-key local [remap old-cmd] 'new-cmd)
     (define-key local [remap new-cmd] 'newest-cmd)
     (check (eq (key-binding "a") 'new-cmd))
     (check (eq (key-binding "a" nil t) 'old-cmd))
     (check (eq (command-remapping 'old-cmd) 'new-cmd))
     (check-not (command-remapping "not a symbol"))
     (check-not (command-remapping 'other))
     ;; With KEYMAPS, only they are searched.
     (check-not (command-remapping 'old-cmd nil (list (make-sparse-keymap))))
     (check (eq (command-remapping 'old-cmd nil '(keymap (remap keymap (old-cmd . given)))) 'given))
     (check-not (key-binding []))
     (check-not (key-binding "ab")))))

;;; keymap_remap_test.ol ends here
