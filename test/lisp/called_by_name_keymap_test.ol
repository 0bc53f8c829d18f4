;;; called_by_name_keymap_test.ol --- the keymap functions the native code calls by name  -*- lexical-binding: t -*-

;; Rows as in called_by_name_test.ol; these describe whole keymaps, the
;; costliest rows under collection stress, so they have a file of their own.

(load (concat harness-fixtures "called-by-name-helpers.ol") nil t)

(define-test keymap-names
  (let ((map (make-sparse-keymap)))
    (define-key map "b" 'cbn-b)
    (define-key map "a" 'cbn-a)
    (define-key map [f1] 'cbn-f1)
    (cbn--table
     (list
      (cons 'key-valid-p (lambda () (and (key-valid-p "C-x <f1> a") (not (key-valid-p "C-xa")))))
      (cons 'key-parse (lambda () (equal (key-parse "C-x <f1> M-a") [24 f1 134217825])))
      (cons 'keymap-canonicalize
            (lambda () (let ((child (make-sparse-keymap)))
                         (set-keymap-parent child map)
                         (define-key child "a" 'cbn-own)
                         (eq (cdr (assq ?a (keymap-canonicalize child))) 'cbn-own))))
      (cons 'map-keymap-sorted
            (lambda () (let ((events nil))
                         (map-keymap (lambda (event _) (setq events (cons event events))) map t)
                         (equal (nreverse events) '(?a ?b f1)))))
      (cons 'help--describe-map-tree
            (lambda () (let ((b (cbn-buffer-with "")))
                         (save-current-buffer
                           (set-buffer b)
                           (help--describe-map-tree map t nil nil "Test Bindings" t nil nil nil b)
                           (and (string-search "Test Bindings:" (buffer-string))
                                (string-search "a               cbn-a" (buffer-string))
                                (string-search "<f1>            cbn-f1" (buffer-string)))))))
      (cons 'describe-buffer-bindings
            (lambda () (let ((b (cbn-buffer-with "")))
                         (save-current-buffer
                           (set-buffer b)
                           (describe-buffer-bindings (current-buffer))
                           (string-search "C-x C-s         save-buffer" (buffer-string))))))))))

;;; called_by_name_keymap_test.ol ends here
