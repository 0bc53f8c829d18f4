;;; keymap_define_prefix_test.ol --- prefix keys, refused keys and key syntax in define-key  -*- lexical-binding: t -*-

(load (concat harness-fixtures "keymap-helpers.ol") nil t)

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

(define-test keys-in-key-syntax
  ;; A vector holding one string is that string in key syntax, read by the
  ;; Lisp key parser.
  (let ((map (make-sparse-keymap))
        (shipped-valid (symbol-function 'key-valid-p))
        (shipped-parse (symbol-function 'key-parse)))
    ;; The shipped parser reads the strict key syntax.
    (define-key map ["C-x <f1>"] 'x)
    (check (equal map '(keymap (24 keymap (f1 . x)))))
    (setq map (make-sparse-keymap))
    (fmakunbound 'key-valid-p)
    (unwind-protect
        (progn
          (check (string-search "`key-valid-p' is not defined"
                                (car (condition-case err (define-key map ["C-x a"] 'x) (error (cdr err))))))
          (fset 'key-valid-p (lambda (s) (not (equal s "plain text"))))
          (fset 'key-parse (lambda (s) (if (equal s "C-x a") [24 97] [])))
          (define-key map ["C-x a"] 'x)
          (check (equal map '(keymap (24 keymap (97 . x)))))
          (check (eq (lookup-key map ["C-x a"]) 'x))
          ;; Text that is no key stays a string event.
          (define-key map ["plain text"] 'insert-it)
          (check (equal (nth 1 map) '("plain text" . insert-it)))
          (check (equal (condition-case err (define-key map ["C-y"] 'x) (error (cdr err)))
                        '("Invalid `key-parse' syntax: %S" [])))
          (fset 'key-parse (lambda (_) 'no-array))
          (check-error wrong-type-argument (lookup-key map ["C-x a"])))
      (fset 'key-valid-p shipped-valid)
      (fset 'key-parse shipped-parse))))

;;; keymap_define_prefix_test.ol ends here
