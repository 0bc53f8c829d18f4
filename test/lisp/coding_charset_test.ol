;;; coding_charset_test.ol --- the charset-list, Shift-JIS and Big5 codecs  -*- lexical-binding: t -*-

(load (expand-file-name "coding-helpers.ol" harness-fixtures) nil t)
(load (expand-file-name "coding-charsets.ol" harness-fixtures) nil t)

(defun ccs-decode-row (row) (decode-coding-string (car row) (nth 1 row)))
(defun ccs-encode-row (row) (encode-coding-string (car row) (nth 1 row)))
(defun ccs-third (row) (nth 2 row))

(define-test shift-jis-and-big5-decoding
  (let ((rows (list (list "\210\237\202\240\201\100\340\100" 'shift_jis "亜あ　漾")
                    (list "\261a" 'shift_jis "ｱa")
                    (list "\200\240\375\376\377" 'shift_jis (ccs-raw #x80 #xa0 #xfd #xfe #xff))
                    ;; Invalid pairs: the lead byte alone, then the second byte again.
                    (list "\201\177\201\375" 'shift_jis (concat (ccs-raw #x81) "\177" (ccs-raw #x81 #xfd)))
                    ;; Without a kanji2 charset the F0 rows are no lead bytes.
                    (list "\360\237" 'shift_jis (ccs-raw #xf0 #x9f))
                    ;; A pair cut by the end of the text: its lead byte raw.
                    (list "a\210" 'shift_jis (concat "a" (ccs-raw #x88)))
                    (list "\244\100x" 'big5 "一x")
                    (list "\244\177" 'big5 (concat (ccs-raw #xa4) "\177"))
                    (list "\244\240" 'big5 (ccs-raw #xa4 #xa0))
                    (list "\200\377" 'big5 (ccs-raw #x80 #xff))
                    (list "a\r\n\210\237\r\n" 'shift_jis-dos "a\n亜\n"))))
    (check (equal (mapcar #'ccs-decode-row rows) (mapcar #'ccs-third rows)))))

(define-test shift-jis-and-big5-encoding
  (let ((rows (list (list "亜あ　漾ｱa" 'shift_jis "\210\237\202\240\201\100\340\100\261a")
                    (list "一x" 'big5 "\244\100x")
                    (list (ccs-raw #x80 #xff) 'shift_jis "\200\377")
                    (list "a\n亜" 'shift_jis-dos "a\r\n\210\237"))))
    (check (equal (mapcar #'ccs-encode-row rows) (mapcar #'ccs-third rows))))
  ;; A character no charset of the list holds is written as the default
  ;; character, through its own charset; one without any as ?.
  (let ((rows (list (list "aกb" 'shift_jis "a b")
                    (list "aกb" 'big5 "a b")
                    (list "aกb" 'ccs-sjis2 "a\201\246b")
                    (list "aก" 'ccs-big5-thai "a?"))))
    (check (equal (mapcar #'ccs-encode-row rows) (mapcar #'ccs-third rows)))))

(define-test kanji2-rows
  (let ((c2821 (decode-char 'ccs-kanji2 #x2821)))
    (check (equal (decode-coding-string "\360\237" 'ccs-sjis2) (string c2821)))
    (check (equal (encode-coding-string (string c2821) 'ccs-sjis2) "\360\237"))
    ;; Rows of the plane that have no Shift-JIS bytes lose their high byte.
    (check (equal (encode-coding-string (string (decode-char 'ccs-kanji2 #x2221)) 'ccs-sjis2) "!")))
  ;; Each row class of the arithmetic survives the round trip: odd and even
  ;; rows at both ends of the plane, both halves of the second byte.
  (let ((codes '(#x2121 #x2160 #x217e #x2321 #x2421 #x257e #x2821 #x2c21 #x2d40 #x2e7e #x2f21
                 #x6e21 #x6f60 #x707e #x7e7e)))
    (check (equal (mapcar (lambda (code)
                            (encode-char (aref (decode-coding-string
                                                (encode-coding-string (string (decode-char 'ccs-kanji2 code))
                                                                      'ccs-sjis2)
                                                'ccs-sjis2)
                                               0)
                                         'ccs-kanji2))
                          codes)
                  codes))))

(define-test charset-list-decoding
  (let ((rows (list (list "\301\326" 'koi8-r "аж")
                    (list "\260\377" 'iso-8859-5 "Аџ")
                    ;; A byte the one-byte set maps gives one character; one it
                    ;; leaves unmapped is read with the next as a two-byte code.
                    (list "\245\265\101" 'ccs-mixed (string (+ #x210000 5) (+ #x220000 (* 63 #x15) 1)))
                    (list "\300z" 'ccs-mixed (concat (ccs-raw #xc0) "z"))
                    (list "\265" 'ccs-mixed (ccs-raw #xb5)))))
    (check (equal (mapcar #'ccs-decode-row rows) (mapcar #'ccs-third rows))))
  (check (equal (encode-coding-string "аж" 'koi8-r) "\301\326"))
  (check (equal (encode-coding-string (decode-coding-string "\245\265\101" 'ccs-mixed) 'ccs-mixed) "\245\265\101")))

(define-test repeated-units-match-fresh-calls
  ;; The two-byte codings are checked in coding_charset_units_test.ol.
  (ccs-check-repeated-units '(iso-latin-1-unix koi8-r-unix iso-8859-5-unix)))

(define-test charset-annotations
  (cq-with-buffer
   (insert "a\210\237b\210\237c")
   (decode-coding-region (point-min) (point-max) 'shift_jis)
   (check (equal (buffer-string) "a亜b亜c"))
   ;; One run from the first JIS X 0208 character to the end of the call.
   (check (equal (mapcar (lambda (pos) (get-text-property pos 'charset)) '(1 2 3 4 5))
                 '(nil jisx0208 jisx0208 jisx0208 jisx0208)))))

;;; coding_charset_test.ol ends here
