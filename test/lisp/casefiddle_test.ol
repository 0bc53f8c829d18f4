;;; casefiddle_test.ol --- case conversion of characters, strings, regions and words  -*- lexical-binding: t -*-

(defvar casefiddle-test-buffers 0)

(defun casefiddle-test-in-buffer (text thunk)
  "Call THUNK in a new buffer holding TEXT, point at its end, then go back."
  (let ((old (current-buffer)))
    (setq casefiddle-test-buffers (1+ casefiddle-test-buffers))
    (set-buffer (get-buffer-create (concat "casefiddle-test-" (number-to-string casefiddle-test-buffers))))
    (unwind-protect (progn (insert text) (funcall thunk)) (set-buffer old))))

(defvar casefiddle-test-unicode-table nil)

(defun casefiddle-test-unicode-table ()
  "A case table filled from the `lowercase' and `uppercase' property tables."
  (or casefiddle-test-unicode-table
      (let ((down (make-char-table 'case-table))
            (up (make-char-table 'case-table)))
        (map-char-table (lambda (k v) (if (natnump v) (set-char-table-range down k v)))
                        (unicode-property-table-internal 'lowercase))
        (map-char-table (lambda (k v) (if (natnump v) (set-char-table-range up k v)))
                        (unicode-property-table-internal 'uppercase))
        ;; Every lower-case form needs an up-case entry, itself at least.
        (map-char-table (lambda (_k v) (if (and (natnump v) (not (aref up v))) (aset up v v))) down)
        (set-char-table-extra-slot down 0 up)
        (setq casefiddle-test-unicode-table down))))

(defun casefiddle-test-unicode (thunk)
  "Call THUNK in a buffer whose case table knows the Unicode letters."
  (casefiddle-test-in-buffer ""
    (lambda () (set-case-table (casefiddle-test-unicode-table)) (funcall thunk))))

(define-test characters
  ;; Each row: function, argument, result.  The standard case table is ASCII only.
  (dolist (row `((upcase ?a ?A) (downcase ?A ?a) (upcase ?A ?A) (upcase ?1 ?1)
                 (capitalize ?a ?A) (upcase-initials ?a ?A)
                 (upcase ,(+ ?a #x8000000) ,(+ ?A #x8000000))
                 (downcase ,(+ ?A #x4000000 #x400000) ,(+ ?a #x4000000 #x400000))
                 ;; Values beyond the modifier bits are left alone.
                 (upcase ,(+ ?a #x10000000) ,(+ ?a #x10000000))
                 (upcase ?\u00e9 ?\u00e9)))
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
                 (upcase "\ufb03" "FFI") (capitalize "\ufb03x" "Ffix")))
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

(define-test regions
  ;; Each row: function, text, start, end, result, with point at the end.
  (dolist (row '((upcase-region "abc def" 1 4 "ABC def")
                 (upcase-region "abc def" 4 1 "ABC def")
                 (downcase-region "ABC DEF" 3 8 "ABc def")
                 (capitalize-region "hello world" 1 12 "Hello World")
                 (capitalize-region "hello world" 3 12 "heLlo World")
                 (upcase-initials-region "hELLO wORLD" 1 12 "HELLO WORLD")
                 (upcase-region "abc" 2 2 "abc")))
    (casefiddle-test-in-buffer (nth 1 row)
      (lambda ()
        (check-not (funcall (car row) (nth 2 row) (nth 3 row)))
        (check (equal (buffer-string) (nth 4 row))))))
  (casefiddle-test-in-buffer "abc"
    (lambda ()
      (check-error args-out-of-range (upcase-region 1 10))
      (check-error wrong-type-argument (upcase-region 'a 2))
      (check (equal (buffer-string) "abc")))))

(define-test region-lengthens
  ;; Special casing lengthens the text: point after it follows, before it stays.
  (casefiddle-test-in-buffer "a\u00dfb cd"
    (lambda ()
      (setq buffer-undo-list nil)
      (check-not (upcase-region 1 4))
      (check (equal (buffer-string) "ASSB cd"))
      (check (eq (point) 8))
      (let ((deletions 0) (insertions 0))
        (dolist (entry buffer-undo-list)
          (cond ((and (consp entry) (stringp (car entry))) (setq deletions (1+ deletions)))
                ((and (consp entry) (integerp (car entry)) (integerp (cdr entry)))
                 (setq insertions (1+ insertions))
                 (check (equal entry '(1 . 5))))))
        (check (eq deletions 1))
        (check (eq insertions 1)))
      (check (assoc "a\u00dfb" buffer-undo-list))))
  (casefiddle-test-in-buffer "x a\u00dfb"
    (lambda ()
      (goto-char 2)
      (upcase-region 1 6)
      (check (equal (buffer-string) "X ASSB"))
      (check (eq (point) 2))))
  ;; Text properties of the changed characters' neighbours stay.
  (casefiddle-test-in-buffer "ab"
    (lambda ()
      (put-text-property 1 2 'face 'bold)
      (upcase-region 1 3)
      (check (eq (get-text-property 1 'face) 'bold))
      (check-not (get-text-property 2 'face)))))

(define-test prefix-characters
  ;; A word-syntax apostrophe with the prefix flag does not start the word in buffer text.
  (dolist (row '(("w p" "'Hello") ("w" "'hello") ("." "'Hello")))
    (let ((table (copy-syntax-table)))
      (modify-syntax-entry ?' (car row) table)
      (casefiddle-test-in-buffer "'hello"
        (lambda ()
          (set-syntax-table table)
          (capitalize-region 1 7)
          (check (equal (buffer-string) (car (cdr row)))))))))

(define-test noncontiguous-regions
  (let ((region-extract-function (lambda (how) (if (eq how 'bounds) '((1 . 3) (5 . 7))))))
    (casefiddle-test-in-buffer "abcdefgh"
      (lambda ()
        (check-not (upcase-region 1 9 t))
        (check (equal (buffer-string) "ABcdEFgh"))
        (downcase-region 1 9 nil)
        (check (equal (buffer-string) "abcdefgh")))))
  (dolist (row '(((1 . 3) . 5) (1 3) ((1 . 3) x)))
    (let ((region-extract-function (lambda (_how) row)))
      (casefiddle-test-in-buffer "abcdefgh"
        (lambda () (check-error wrong-type-argument (upcase-region 1 2 t))))))
  (let* ((circular (list '(1 . 2)))
         (region-extract-function (lambda (_how) circular)))
    (setcdr circular circular)
    (casefiddle-test-in-buffer "abc"
      (lambda () (check-error circular-list (upcase-region 1 2 t))))))

(define-test words
  ;; Each row: function, count, text, start, result text and point.
  (dolist (row '((upcase-word 1 "foo bar" 1 "FOO bar" 4)
                 (upcase-word 2 "foo bar" 1 "FOO BAR" 8)
                 (upcase-word 5 "foo bar" 1 "FOO BAR" 8)
                 (upcase-word -1 "foo bar" 8 "foo BAR" 8)
                 (downcase-word -2 "FOO BAR" 8 "foo bar" 8)
                 (downcase-word -5 "FOO BAR" 6 "foo bAR" 6)
                 (capitalize-word 2 "hello wORLD x" 1 "Hello World x" 12)
                 (capitalize-word -1 "hello wORLD" 12 "hello World" 12)
                 (capitalize-word -1 "hello wORLD" 9 "hello WoRLD" 9)
                 (upcase-word -1 "a\u00df" 3 "ASS" 4)))
    (casefiddle-test-in-buffer (nth 2 row)
      (lambda ()
        (goto-char (nth 3 row))
        (check-not (funcall (car row) (nth 1 row)))
        (check (equal (list (buffer-string) (point)) (nthcdr 4 row))))))
  (check-error wrong-type-argument (upcase-word 'a))
  (check-error wrong-type-argument (capitalize-word nil)))

(define-test callers-by-name
  ;; Primitives that call the casing functions through their symbols.
  (check (eq (compare-strings "abc" nil nil "ABC" nil nil t) t))
  (check-not (eq (compare-strings "abc" nil nil "ABD" nil nil t) t)))

;;; casefiddle_test.ol ends here
