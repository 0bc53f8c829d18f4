;;; character_test.ol --- characters, Unicode property tables and names  -*- lexical-binding: t -*-

(defun character-test--property-table (decoder encoder values)
  "A fresh, uncompressed Unicode property table."
  (let ((table (make-char-table 'char-code-property-table)))
    (set-char-table-extra-slot table 1 decoder)
    (set-char-table-extra-slot table 2 encoder)
    (set-char-table-extra-slot table 4 values)
    table))

(defconst character-test--fixtures (concat (file-name-directory load-file-name) "fixtures/"))

(defmacro character-test--in-buffer (text &rest body)
  "Run BODY in a fresh buffer holding TEXT, point at its start."
  `(let ((old (current-buffer)))
     (unwind-protect
         (progn (set-buffer (get-buffer-create (make-symbol-name-for-test)))
                (insert ,text)
                (goto-char (point-min))
                ,@body)
       (set-buffer old))))

(defvar character-test--buffers 0)
(defun make-symbol-name-for-test ()
  (setq character-test--buffers (1+ character-test--buffers))
  (concat " character-test-" (number-to-string character-test--buffers)))

(define-test get-byte
  (check (= (get-byte 0 "abc") 97))
  (check (= (get-byte nil "abc") 97))
  (check (= (get-byte 2 (unibyte-string 1 2 200)) 200))
  (check (= (get-byte 1 (string ?a (unibyte-char-to-multibyte 200))) 200))
  (check-error error (get-byte 0 (string 955)))
  (check-error args-out-of-range (get-byte 3 "abc"))
  (check-error wrong-type-argument (get-byte -1 "abc"))
  (check-error wrong-type-argument (get-byte 0 'abc))
  (character-test--in-buffer (string ?x (unibyte-char-to-multibyte 200) 955)
   (check (= (get-byte 1) ?x))
   (check (= (get-byte) ?x))
   (check (= (get-byte 2) 200))
   (check-error error (get-byte 3))
   (check-error args-out-of-range (get-byte 4))
   (check-error args-out-of-range (get-byte 0))))

(define-test character-variables
  (check (eq (aref auto-fill-chars ?\s) t))
  (check (eq (aref auto-fill-chars ?\n) t))
  (check-not (aref auto-fill-chars ?a))
  (dolist (row '((?a t) (#x7E t) (#x7F nil) (?\n nil) (#xA0 t) (#x3FFF7F t) (#x3FFF80 nil)))
    (check (eq (aref printable-chars (car row)) (nth 1 row))))
  (check (eq (char-table-subtype char-script-table) 'char-script-table))
  (check (eq (aref char-script-table ?a) 'latin))
  (check (eq (aref char-script-table #x5D0) 'hebrew))
  (check (eq (aref char-script-table #x4E00) 'han)))

(define-test property-tables
  ;; The generated tables, as the bidi engine and case conversion see them.
  (let ((bidi (unicode-property-table-internal 'bidi-class))
        (mirror (unicode-property-table-internal 'mirroring))
        (brackets (unicode-property-table-internal 'bracket-type))
        (upper (unicode-property-table-internal 'uppercase))
        (special (unicode-property-table-internal 'special-uppercase)))
    (dolist (row `((,bidi ?a 1) (,bidi #x5D0 2) (,bidi ?1 3) (,bidi #x627 7) (,bidi ?\s 22) (,bidi ?! 23)
                   (,bidi #x202A 8) (,bidi #x2069 16) (,bidi #x300 20) (,bidi #xE0000 5)
                   (,mirror ?\( ?\)) (,mirror ?a nil) (,brackets ?\[ 2) (,brackets ?\] 3) (,brackets ?a 1)
                   (,upper ?a ?A) (,upper ?A nil) (,upper 955 923) (,special #xDF "SS") (,special ?a nil)))
      (check (equal (get-unicode-property-internal (car row) (nth 1 row)) (nth 2 row)))))
  ;; Unassigned code points in a right-to-left block default to R.
  (check (= (get-unicode-property-internal (unicode-property-table-internal 'bidi-class) #x7FF) 2))
  (check-error error (get-unicode-property-internal (make-char-table 'foo) ?a))
  (check-error wrong-type-argument (get-unicode-property-internal 'x ?a)))

(define-test decoders-and-encoders
  (let ((table (character-test--property-table 0 nil [Lu Ll])))
    (set-char-table-range table ?b 1)
    (set-char-table-range table ?c 7)
    (check (eq (get-unicode-property-internal table ?b) 'Ll))
    (check (eq (get-unicode-property-internal table ?a) 'Lu))
    (check (= (get-unicode-property-internal table ?c) 7)))
  (let ((table (character-test--property-table nil 2 [7 9])))
    (put-unicode-property-internal table ?x 42)
    (check (= (aref table ?x) 2))
    (check (equal (char-table-extra-slot table 4) [7 9 42]))
    (put-unicode-property-internal table ?y 9)
    (check (= (aref table ?y) 1))
    (check (equal (char-table-extra-slot table 4) [7 9 42]))
    (check-error wrong-type-argument (put-unicode-property-internal table ?z 'a)))
  (let ((table (character-test--property-table 0 1 [nil Lu Ll])))
    (put-unicode-property-internal table ?q 'Ll)
    (check (eq (get-unicode-property-internal table ?q) 'Ll))
    (check (equal (condition-case err (put-unicode-property-internal table ?q 'Zz) (error err))
                  '(wrong-type-argument "Unicode property value" Zz)))
    (check (eq (get-unicode-property-internal table ?q) 'Ll)))
  (let ((table (character-test--property-table nil 0 nil)))
    (put-unicode-property-internal table ?a ?b)
    (check (= (aref table ?a) ?b))
    (check-error wrong-type-argument (put-unicode-property-internal table ?a "b"))))

(define-test property-files
  ;; A file that cannot be loaded, or that makes no property table: the
  ;; alist's entry is all there is.
  (let ((load-path (cons character-test--fixtures load-path))
        (char-code-property-alist '((character-test-missing . "no-such-file.ol")
                                    (character-test-bad . "not-a-table.ol"))))
    (check (equal (unicode-property-table-internal 'character-test-missing) "no-such-file.ol"))
    (check (equal (unicode-property-table-internal 'character-test-bad) [not a table]))
    (check-not (unicode-property-table-internal 'character-test-unknown))))

(define-test lisp-functions-over-property-tables
  ;; A Lisp function sees decoded values, a native table walk would see indexes.
  (let (seen)
    (map-char-table (lambda (key value) (if (eq key #xDF) (setq seen value)))
                    (unicode-property-table-internal 'special-uppercase))
    (check (equal seen "SS")))
  (let ((table (make-char-table 'character-test))
        (asked 0))
    (set-char-table-range table '(#x1000 . #x107F) 'x)
    (set-char-table-range table #x1050 'y)
    (optimize-char-table table (lambda (a b) (setq asked (1+ asked)) (or (eq a b) (eq a 'y))))
    (check (> asked 0))
    (check (eq (aref table #x1050) 'x))))

(define-test names
  (check (= ?\N{GREEK SMALL LETTER LAMDA} 955))
  (check (= ?\N{latin small letter a} ?a))
  (check (= ?\N{LINE FEED} 10))
  (check (= ?\N{BYTE ORDER MARK} #xFEFF))
  (check (= ?\N{HANGUL SYLLABLE GAG} #xAC01))
  (check (= ?\N{CJK UNIFIED IDEOGRAPH-4E00} #x4E00))
  (check (= (char-from-name "TANGUT IDEOGRAPH-17000") #x17000))
  (check-not (char-from-name "CJK UNIFIED IDEOGRAPH-0041"))
  (check-not (char-from-name "NO SUCH CHARACTER"))
  (check (equal (condition-case err (read "?\\N{NO SUCH CHARACTER}") (error err))
                '(invalid-read-syntax "\\N{NO SUCH CHARACTER}"))))

(define-test integers-as-characters
  (let ((print-integers-as-characters t))
    (dolist (row '((97 "?a") (955 "?λ") (40 "?\\(") (32 "?\\s")
                   (#x301 "769") (#x3000 "12288") (#x378 "888") (#x110000 "1114112")))
      (check (equal (prin1-to-string (car row)) (nth 1 row))))))

;;; character_test.ol ends here
