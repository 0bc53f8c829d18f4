;;; casefiddle_test.ol --- case conversion of characters and strings  -*- lexical-binding: t -*-

(load (concat harness-fixtures "syntax-helpers.ol") nil t)

(defun casefiddle-test-unicode-table ()
  "The standard case table with the maps the `lowercase' and `uppercase'
property tables give the letters these tests use."
  (let* ((down (copy-sequence (standard-case-table)))
         (up (copy-sequence (char-table-extra-slot down 0)))
         (lower (unicode-property-table-internal 'lowercase))
         (upper (unicode-property-table-internal 'uppercase)))
    (set-char-table-extra-slot down 1 nil)
    (set-char-table-extra-slot down 2 nil)
    (dolist (c (append "\u03a3\u03c3\u03c2\u0391\u03b1\u00c9\u00e9\u01c4\u01c5\u01c6\u0130" nil))
      (let ((l (get-unicode-property-internal lower c))
            (u (get-unicode-property-internal upper c)))
        (if (and (natnump l) (/= l c)) (aset down c l))
        (if (and (natnump u) (/= u c)) (aset up c u))))
    (set-char-table-extra-slot down 0 up)
    down))

(defun casefiddle-test-unicode (thunk)
  "Call THUNK in a buffer whose case table knows the Unicode letters."
  (casefiddle-test-in-buffer ""
    (lambda () (set-case-table (casefiddle-test-unicode-table)) (funcall thunk))))

(define-test characters
  ;; Each row: function, argument, result, under the standard case table.
  ;; 134217825 is ?a with the meta bit, 71303233 ?A with control and alt.
  (dolist (row '((upcase ?a ?A) (downcase ?A ?a) (upcase ?A ?A) (upcase ?1 ?1)
                 (capitalize ?a ?A) (upcase-initials ?a ?A)
                 (upcase 134217825 134217793)
                 (downcase 71303233 71303265)
                 ;; Values beyond the modifier bits are left alone.
                 (upcase 268435553 268435553)
                 (upcase ?\u00e9 ?\u00c9) (downcase ?\u03a3 ?\u03c3) (upcase ?\u03c2 ?\u03a3)))
    (check (eq (funcall (car row) (nth 1 row)) (nth 2 row))))
  (casefiddle-test-unicode
   (lambda ()
     ;; Special casing never applies to a single character.
     (dolist (row '((upcase ?\u00e9 ?\u00c9) (downcase ?\u0391 ?\u03b1) (upcase ?\u00df ?\u00df)
                    (capitalize ?\u01c6 ?\u01c5) (upcase ?\u01c6 ?\u01c4)))
       (check (eq (funcall (car row) (nth 1 row)) (nth 2 row))))))
  (dolist (bad '(-1 a 1.5 (97)))
    (check-error wrong-type-argument (upcase bad))
    (check-error wrong-type-argument (capitalize bad))))

(define-test strings
  (let ((empty ""))
    (check (eq (upcase empty) empty)))
  (let ((s "abc"))
    (check (equal (upcase s) "ABC"))
    (check-not (eq (upcase s) s))
    (check (equal s "abc")))
  ;; Each row: function, string, result, under the standard table.
  (dolist (row '((upcase "hello WORLD 1" "HELLO WORLD 1")
                 (downcase "Hello WORLD" "hello world")
                 (capitalize "hello WORLD" "Hello World")
                 (capitalize "hELLO-wORLD x1y" "Hello-World X1y")
                 (upcase-initials "hello WORLD" "Hello WORLD")
                 (upcase-initials "hELLO wORLD" "HELLO WORLD")
                 ;; Special casing applies to strings whatever the table.
                 (upcase "\u00df" "SS") (upcase "stra\u00dfe" "STRASSE")
                 (upcase "\ufb03" "FFI") (capitalize "\ufb03x" "Ffix")
                 (upcase "\u00e9" "\u00c9") (downcase "\u03a3\u0391\u03a3" "\u03c3\u03b1\u03c2")
                 (capitalize "\u00e9t\u00e9" "\u00c9t\u00e9")))
    (check (equal (funcall (car row) (nth 1 row)) (nth 2 row))))
  (casefiddle-test-unicode
   (lambda ()
     (dolist (row '((downcase "\u03a3\u0391\u03a3" "\u03c3\u03b1\u03c2")
                    (downcase "\u03a3\u0391\u03a3 \u0391" "\u03c3\u03b1\u03c2 \u03b1")
                    (downcase "\u0391\u03a3\u0391" "\u03b1\u03c3\u03b1")
                    (downcase "\u03a3" "\u03c3")
                    (capitalize "\u03b1\u03a3\u03a3" "\u0391\u03c3\u03c2")
                    (upcase "\u03c3\u03c2" "\u03a3\u03a3")
                    (downcase "\u0130" "i\u0307")
                    (capitalize "\u00e9T\u00c9" "\u00c9t\u00e9")
                    (capitalize "\u01c6a" "\u01c5a")))
       (check (equal (funcall (car row) (nth 1 row)) (nth 2 row)))))))

(define-test symbols-as-words
  (let ((table (copy-syntax-table)))
    (modify-syntax-entry ?_ "_" table)
    (casefiddle-test-in-buffer ""
      (lambda ()
        (set-syntax-table table)
        (check (equal (capitalize "foo_bar") "Foo_Bar"))
        (check (equal (upcase-initials "foo_bar") "Foo_Bar"))
        (setq case-symbols-as-words t)
        (check (local-variable-p 'case-symbols-as-words))
        (check (equal (capitalize "foo_bar") "Foo_bar"))
        (check (equal (upcase-initials "foo_bar") "Foo_bar"))))
    (check-not case-symbols-as-words)))

(define-test unibyte-strings
  ;; Bytes of 128 or more are raw bytes, not Latin-1 letters.
  (casefiddle-test-unicode
   (lambda ()
     (let ((s (unibyte-string #xe9 ?a #xc9)))
       (check (equal (upcase s) (unibyte-string #xe9 ?A #xc9)))
       (check (equal (downcase s) (unibyte-string #xe9 ?a #xc9)))
       (check-not (multibyte-string-p (upcase s))))))
  ;; An ASCII letter a table sends beyond the byte range goes by the Unicode tables.
  (let ((down (copy-sequence (standard-case-table)))
        (up (copy-sequence (char-table-extra-slot (standard-case-table) 0))))
    (set-char-table-extra-slot down 1 nil)
    (set-char-table-extra-slot down 2 nil)
    (aset down ?I #x131)
    (aset up ?i #x130)
    (aset up #x131 ?I)
    (set-char-table-extra-slot down 0 up)
    (casefiddle-test-in-buffer ""
      (lambda ()
        (set-case-table down)
        (check (equal (upcase (unibyte-string ?i ?b)) (unibyte-string ?I ?B)))
        (check (equal (downcase (unibyte-string ?I)) (unibyte-string ?i)))
        (check (eq (upcase ?i) #x130))
        ;; An ASCII literal is unibyte; the same text as multibyte takes the table's map.
        (check (equal (upcase "i") "I"))
        (check (equal (upcase (string-to-multibyte "i")) "\u0130"))))))

;;; casefiddle_test.ol ends here
