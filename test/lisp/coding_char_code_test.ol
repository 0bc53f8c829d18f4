;;; coding_char_code_test.ol --- Shift-JIS and Big5 character codes  -*- lexical-binding: t -*-

(load (expand-file-name "coding-helpers.ol" harness-fixtures) nil t)

(define-test shift-jis-and-big5-codes
  (dolist (row `((#x889F ,(decode-char 'jisx0208 #x3021)) (#xA1 ,(decode-char 'jisx0201-katakana #x21))
                 (#xDF ,(decode-char 'jisx0201-katakana #x5F)) (#x41 #x41) (#xEAA4 ,(decode-char 'jisx0208 #x7426))))
    (check (equal (decode-sjis-char (car row)) (nth 1 row)))
    (check (equal (encode-sjis-char (nth 1 row)) (car row))))
  (let ((text-quoting-style 'grave))
    (dolist (code '(#xA0 #x80 #x817F #x8130 #xF040))
      (check (equal (condition-case err (decode-sjis-char code) (error err))
                    (cq-code-error code))))
    (check (equal (condition-case err (encode-sjis-char #x3FFF00) (error (nth 1 err)))
                  (concat "Can't encode by shift_jis encoding: " (string #x3FFF00)))))
  (check-error wrong-type-argument (decode-sjis-char -1))
  (check-error wrong-type-argument (encode-sjis-char -1))
  (dolist (code '(#xA440 #xA47E #xA4A1 #xA4FE))
    (check (equal (encode-big5-char (decode-big5-char code)) code)))
  (dolist (code '(#xA47F #xA4A0 #xA43F #x80 #xFF40))
    (check (equal (condition-case err (decode-big5-char code) (error err))
                  (cq-code-error code))))
  (check (= (decode-big5-char ?a) ?a))
  (check (string-search "Big5" (condition-case err (encode-big5-char #x3FFF00) (error (nth 1 err))))))

;;; coding_char_code_test.ol ends here
