;;; minibuf_completion_test.ol --- completion over the four kinds of collection  -*- lexical-binding: t -*-

(load (concat harness-fixtures "completion-helpers.ol") nil t)

(define-test try-completion
  ;; Each row: STRING, candidates, completion-ignore-case, expected value.
  (check-not (completion-test--mismatches
              #'(lambda (string names fold) (completion-test--over-kinds #'try-completion string names fold))
              '(("fo" ("foo" "foobar") nil "foo")
                 ("fo" ("foo") nil "foo")
                 ("foo" ("foo") nil t)
                 ("foo" ("foo" "foobar") nil "foo")
                 ("foo" ("foo" "foo") nil t)
                 ("x" ("foo" "bar") nil nil)
                 ("fo" ("FOO") nil nil)
                 ("" ("a" "b") nil "")
                 ("" ("abc" "abd") nil "ab")
                 ("é" ("éa" "éb") nil "é")
                 ("fo" ("FOO") t "FOO")
                 ("Fo" ("foo" "Foo") t "Foo")
                 ("Fo" ("Foo" "foo") t "Foo")
                 ("foo" ("FOOX" "FOOY") t "foo")
                 ("foo" ("FOOBAR") t "FOOBAR")
                 ("foo" ("foo" "FOO") t "foo")
                 ("foo" ("foo") t t)
                 ("fooba" ("FOOBAR" "foobar") t "foobar")
                 ("éA" ("éabc" "éabd") t "éab") ("éA" ("éab" "éac") t "éA")
                 ("abc" ("abcdef" "ABCD") t "ABCD"))))
  ;; Symbols stand for their names, conses for their cars; other elements are skipped.
  (check (equal (list (try-completion "ba" '(bar ("baz" . 1) 42 (7 . "bay") (bat)))
                      (try-completion "bar" '(bar 42 (nil)))
                      (try-completion "ni" '(nil))
                      (try-completion "ni" '((nil))))
                '("ba" t "nil" "nil")))
  ;; Once two candidates part at STRING's end, the rest are not examined.
  (let ((seen nil))
    (check (equal (list (try-completion "f" '("fa" "fb" "fc") #'(lambda (e) (setq seen (cons e seen)))) seen)
                  '("f" ("fb" "fa")))))
  (check-error wrong-type-argument (try-completion 'foo '("foo")))
  (check-error wrong-type-argument (try-completion "a" (vector 1 2)))
  (check-error wrong-type-argument (test-completion "a" (vector 'x)))
  ;; A vector whose slot 0 is 0 gets an obarray of its own.
  (let ((v (make-vector 3 0)))
    (check (equal (list (try-completion "a" v) (progn (intern "abc" v) (try-completion "a" v))) '(nil "abc")))))

(define-test all-completions
  ;; Each row: STRING, HIDE-SPACES, completion-ignore-case, the sorted completions.
  (check-not (completion-test--mismatches
              #'(lambda (string hide fold)
                  (completion-test--over-kinds
                   #'(lambda (s c) (sort (all-completions s c nil hide) #'string-lessp))
                   string '("foo" "Far" "bar" "fab" " fig") fold))
              '(("f" nil nil ("fab" "foo"))
                ("" nil nil (" fig" "Far" "bar" "fab" "foo"))
                ("" t nil ("Far" "bar" "fab" "foo"))
                (" " t nil (" fig"))
                (" f" t nil (" fig"))
                ("q" nil nil nil)
                ("F" nil t ("Far" "fab" "foo")))))
  ;; Lists and hash tables keep their order.
  (check (equal (all-completions "b" '("bz" "ba" x "bb" ("bc" . 1))) '("bz" "ba" "bb" "bc")))
  (check (equal (all-completions "b" (completion-test--hash '(("bz" . 1) (ba . 2) (3 . 4) ("bb" . 5))))
                '("bz" "ba" "bb")))
  (check (equal (all-completions "" '(" a" "b") nil t) '("b")))
  (check (equal (all-completions " " '(" a" "b") nil t) '(" a")))
  (check (equal (all-completions "" '(" a" "b")) '(" a" "b")))
  (check-error wrong-type-argument (all-completions nil '("a"))))

(define-test test-completion
  ;; Each row: STRING, candidates, completion-ignore-case, expected.
  (check-not (completion-test--mismatches
              #'(lambda (string names fold) (completion-test--over-kinds #'test-completion string names fold))
              '(("foo" ("foo" "foobar") nil t)
                ("fo" ("foo" "foobar") nil nil)
                ("FOO" ("foo") nil nil)
                ("FOO" ("foo") t t)
                ("" ("") nil t)
                ("" ("a") nil nil))))
  ;; A hash table: the table's own test first, then string and symbol keys by name.
  (let ((h (make-hash-table :test 'eq)))
    (puthash 'sym 1 h)
    (puthash (copy-sequence "str") 2 h)
    (puthash 3 3 h)
    (check (equal (list (test-completion "sym" h) (test-completion "str" h) (test-completion "3" h)
                        (test-completion "SYM" h)
                        (let ((completion-ignore-case t)) (test-completion "SYM" h #'list)))
                  '(t t nil nil (sym 1)))))
  (check (equal (list (test-completion "bar" '(foo bar)) (test-completion "bar" '(foo (1 . bar)))) '(t nil))))

(define-test completion-functions
  (let* ((calls nil)
         (fn (lambda (string pred action) (setq calls (cons (list string pred action) calls)) 'answer)))
    (check (equal (list (try-completion "s" fn 'p) (all-completions "s" fn 'p t) (test-completion "s" fn 'p)
                        (reverse calls))
                  '(answer answer answer (("s" p nil) ("s" p t) ("s" p lambda)))))
    (setq calls nil)
    (check-error wrong-type-argument (try-completion 1 fn))
    (check-not calls))
  ;; A symbol and a lambda list are functions; a plain list is not.
  (defalias 'completion-test-table (lambda (s _p a) (list s a)))
  (check (equal (list (all-completions "q" 'completion-test-table) (try-completion "q" '(lambda (s _p a) (list s a))))
                '(("q" t) ("q" nil)))))

(define-test assoc-string
  (let ((alist '(1 ("Ab" . 1) (ab . 2) "AB" (3 . 4) cd)))
    (check-not (completion-test--mismatches
                #'(lambda (key fold) (assoc-string key alist fold))
                '(("ab" nil (ab . 2)) ("Ab" nil ("Ab" . 1)) ("AB" nil "AB") (ab nil (ab . 2)) ("aB" t ("Ab" . 1))
                  ("cd" nil cd) ("CD" t cd) ("a" t nil) ("abc" t nil) ("3" nil nil)))))
  (check (equal (list (assoc-string "a" '("b" . "a")) (assoc-string 1 '(2 (3 . 4)))) '(nil nil)))
  (check-error wrong-type-argument (assoc-string 1 '("a"))))
