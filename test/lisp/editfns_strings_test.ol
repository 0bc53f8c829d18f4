;;; editfns_strings_test.ol --- one-character strings and the interactive readers  -*- lexical-binding: t -*-

(define-test one-character-strings
  ;; Each row: the form and its value.
  (dolist (row '(((char-to-string 65) "A")
                 ((multibyte-string-p (char-to-string 65)) nil)
                 ((multibyte-string-p (char-to-string 200)) t)
                 ((multibyte-string-p (char-to-string #x3fffc8)) t)
                 ((string-to-char (char-to-string #x3fffc8)) #x3fffc8)
                 ((string-to-char "") 0)
                 ((string-to-char "é!") 233)
                 ((string-to-char "\351") 233)
                 ((string-to-char (byte-to-string 200)) 200)
                 ((multibyte-string-p (byte-to-string 200)) nil)
                 ((length (byte-to-string 0)) 1)))
    (check (equal (list row (eval (car row) t)) (list row (nth 1 row)))))
  (check (equal (condition-case e (byte-to-string 256) (error e)) '(error "Invalid byte")))
  (check (equal (condition-case e (byte-to-string -1) (error e)) '(error "Invalid byte")))
  (check-error wrong-type-argument (byte-to-string 1.0))
  (check-error wrong-type-argument (char-to-string (1+ (max-char))))
  (check-error wrong-type-argument (string-to-char 65)))

(defvar current-prefix-arg)

(define-test interactive-readers
  ;; The interactive forms read through the minibuffer; a stand-in reader answers here.
  (let ((saved (symbol-function 'read-from-minibuffer))
        (answer nil)
        (current-prefix-arg nil))
    (fset 'read-from-minibuffer (lambda (_prompt &rest _) answer))
    (unwind-protect
        (progn
          (dolist (row '(("e9" 233) ("4E2D" #x4e2d) ("LATIN SMALL LETTER A" ?a) ("latin small letter b" ?b)))
            (setq answer (car row))
            (check (equal (list row (read-char-by-name "? ")) (list row (nth 1 row)))))
          (setq answer "no such name")
          (check-error error (read-char-by-name "? "))
          (setq answer 42)
          (check (equal (goto-char--read-natnum-interactive "Go to char: ") '(42))))
      (fset 'read-from-minibuffer saved))))
