;;; character_test.ol --- characters, their variables and names  -*- lexical-binding: t -*-

;; What every start must have, dumped or not; the undumped start checks it too.
(load (concat harness-fixtures "character-start.ol") nil t)

(defmacro character-test--in-buffer (text &rest body)
  "Run BODY in a fresh buffer holding TEXT, point at its start."
  `(let ((old (current-buffer)))
     (unwind-protect
         (progn (set-buffer (get-buffer-create (character-test--buffer-name)))
                (insert ,text)
                (goto-char (point-min))
                ,@body)
       (set-buffer old))))

(defvar character-test--buffers 0)
(defun character-test--buffer-name ()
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
  (check (eq (char-table-subtype char-script-table) 'char-script-table)))

(define-test names
  ;; Last, and the names' table dropped after it: under collection stress
  ;; every later collection would mark its 46,000 strings.
  (unwind-protect (character-test--names) (setq unicode--names nil)))

(defun character-test--names ()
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

;;; character_test.ol ends here
