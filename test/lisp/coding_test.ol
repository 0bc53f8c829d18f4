;;; coding_test.ol --- defining coding systems: end-of-line variants, aliases, properties  -*- lexical-binding: t -*-

(load (expand-file-name "coding-helpers.ol" harness-fixtures) nil t)

(define-test subsidiaries-and-eol-types
  (cs-define 'ct-foo 'raw-text nil)
  (check (equal (list (nth 0 coding-system-list) (nth 1 coding-system-list) (nth 2 coding-system-list)
                      (nth 3 coding-system-list))
                '(ct-foo ct-foo-mac ct-foo-dos ct-foo-unix)))
  (check (equal (coding-system-eol-type 'ct-foo) [ct-foo-unix ct-foo-dos ct-foo-mac]))
  ;; A fresh vector each time: changing one does not reach the registry.
  (aset (coding-system-eol-type 'ct-foo) 0 'changed)
  (check (eq (aref (coding-system-eol-type 'ct-foo) 0) 'ct-foo-unix))
  (dolist (row '((ct-foo-unix 0) (ct-foo-dos 1) (ct-foo-mac 2) (no-conversion 0) (nil 0) (ct-undefined nil)))
    (check (equal (coding-system-eol-type (car row)) (nth 1 row))))
  (put 'ct-pending 'coding-system-define-form '(ignore))
  (check-not (coding-system-eol-type 'ct-pending))
  (check (equal (coding-system-aliases 'ct-foo-dos) '(ct-foo-dos)))
  (check (eq (coding-system-base 'ct-foo-mac) 'ct-foo))
  (check (eq (coding-system-base nil) 'no-conversion))
  (check (assoc "ct-foo-dos" coding-system-alist))
  ;; A decided end-of-line type makes no variants.
  (cs-define 'ct-dos-only 'raw-text nil nil 'dos)
  (check (equal (coding-system-eol-type 'ct-dos-only) 1))
  (check-not (coding-system-p 'ct-dos-only-unix)))

(define-test aliases
  (cs-define 'ct-base 'raw-text nil)
  (define-coding-system-alias 'ct-alias 'ct-base)
  (check (equal (coding-system-aliases 'ct-base) '(ct-base ct-alias)))
  (check (equal (coding-system-aliases 'ct-base-dos) '(ct-base-dos ct-alias-dos)))
  (check (equal (coding-system-eol-type 'ct-alias) [ct-base-unix ct-base-dos ct-base-mac]))
  (check (eq (coding-system-base 'ct-alias-mac) 'ct-base))
  ;; Properties live in the shared attributes.
  (coding-system-put 'ct-alias :ct-prop 7)
  (check (eq (plist-get (coding-system-plist 'ct-base-unix) :ct-prop) 7))
  (check-error wrong-type-argument (define-coding-system-alias "str" 'ct-base))
  (check-error coding-system-error (define-coding-system-alias 'ct-alias2 'ct-no-such))
  (check (equal (coding-system-aliases 'binary) '(no-conversion binary))))

(define-test properties
  (cs-define 'ct-props 'raw-text nil '(:ct-own 1))
  (check (equal (coding-system-plist 'ct-props)
                '(:ascii-compatible-p t :category coding-category-raw-text :ct-own 1)))
  ;; A nil default character is the space.
  (dolist (row '((:default-char nil 32) (:default-char ?z ?z) (:mnemonic "Qx" "Qx") (:mnemonic ?m ?m)
                 (:post-read-conversion ct-fn ct-fn) (:ascii-compatible-p nil nil) (:ct-other (1 2) (1 2))))
    (check (equal (coding-system-put 'ct-props (car row) (nth 1 row)) (nth 2 row)))
    (check (equal (plist-get (coding-system-plist 'ct-props) (car row)) (nth 2 row))))
  (check-error wrong-type-argument (coding-system-put 'ct-props :default-char "a"))
  (check-error wrong-type-argument (coding-system-put 'ct-props :pre-write-conversion "f"))
  (check-error wrong-type-argument (coding-system-put 'ct-props :encode-translation-table 3))
  (check-error coding-system-error (coding-system-put 'ct-none :x 1)))

;;; coding_test.ol ends here
