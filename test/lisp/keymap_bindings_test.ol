;;; keymap_bindings_test.ol --- describing the bindings of a buffer  -*- lexical-binding: t -*-

(load (concat harness-fixtures "keymap-helpers.ol") nil t)

(define-test describing-buffer-bindings
  (keymap-active-test--with-maps
   (let ((local (list 'keymap '(1 . local))) (ma (list 'keymap '(2 . ma))) (olm (list 'keymap '(3 . olm)))
         (buffer (current-buffer)))
     (use-local-map local)
     (setq major-mode 'keymap-test-mode)
     (setq minor-mode-map-alist (list (cons 'keymap-active-test--a ma)))
     (setq keymap-active-test--sections nil)
     (fset 'help--describe-map-tree
           (lambda (&rest args) (push args keymap-active-test--sections)))
     (unwind-protect
         (progn
           (describe-buffer-bindings buffer)
           (let ((sections (reverse keymap-active-test--sections)))
             (check (equal (mapcar (lambda (s) (nth 4 s)) sections)
                           (list "Key translations" "\f\n`keymap-active-test--a' Minor Mode Bindings"
                                 "\f\n`keymap-test-mode' Major Mode Bindings" "\f\nGlobal Bindings"
                                 "\f\nFunction key map translations" "\f\nInput decoding map translations")))
             (check (equal (mapcar #'length sections) '(10 10 10 10 10 10)))
             (check (equal (mapcar (lambda (s) (nth 5 s)) sections) '(t t t t t t)))
             ;; Each map is shadowed by the ones described before it.
             (check (equal (nth 2 (nth 3 sections)) (list local ma)))
             (check (equal (nth 2 (nth 1 sections)) nil))
             (check (eq (nth 9 (nth 3 sections)) buffer)))
           (setq keymap-active-test--sections nil)
           (let ((overriding-local-map olm))
             (describe-buffer-bindings buffer nil t))
           (let ((sections (reverse keymap-active-test--sections)))
             (check (equal (mapcar (lambda (s) (nth 4 s)) sections)
                           (list "Key translations" "\f\nOverriding Bindings" "\f\nGlobal Bindings"
                                 "\f\nFunction key map translations" "\f\nInput decoding map translations")))
             (check (equal (nth 2 (nth 2 sections)) (list olm)))
             (check-not (nth 5 (nth 1 sections))))
           ;; A keymap property at the buffer's point, and a local-map property.
           (let ((prop (list 'keymap '(5 . prop))) (lprop (list 'keymap '(6 . lprop))))
             (insert "xy")
             (put-text-property 1 3 'keymap prop)
             (put-text-property 1 3 'local-map lprop)
             (goto-char 1)
             (setq keymap-active-test--sections nil)
             (describe-buffer-bindings buffer)
             (let ((sections (reverse keymap-active-test--sections)))
               (check (equal (mapcar (lambda (s) (nth 4 s)) sections)
                             (list "Key translations" "\f\n`keymap' Property Bindings"
                                   "\f\n`keymap-active-test--a' Minor Mode Bindings"
                                   "\f\n`local-map' Property Bindings" "\f\nGlobal Bindings"
                                   "\f\nFunction key map translations" "\f\nInput decoding map translations")))
               (check (equal (nth 2 (nth 4 sections)) (list lprop ma prop))))))
       (fmakunbound 'help--describe-map-tree))
     (check-error wrong-type-argument (describe-buffer-bindings 'no-buffer)))))

(define-test keyboard-translations-listed
  (keymap-active-test--with-maps
   (let ((keyboard-translate-table (string 0 2 2 3)))
     (fset 'help--describe-map-tree (lambda (&rest _) nil))
     (unwind-protect
         (let ((buffer (current-buffer)))
           (describe-buffer-bindings buffer [1])
           (check (equal (buffer-string)
                         (concat "Keyboard translations:\n\nYou type        Translation\n"
                                 "--------        -----------\nC-a" (make-string 13 ?\s) "C-b\n\n")))
           (delete-region (point-min) (point-max))
           (describe-buffer-bindings buffer)
           (check (equal (buffer-string) "")))
       (fmakunbound 'help--describe-map-tree)))))

;;; keymap_bindings_test.ol ends here
