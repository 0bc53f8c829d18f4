;;; charset_priority_test.ol --- charset priorities, characters and code points, charsets of text  -*- lexical-binding: t -*-

(load (expand-file-name "charset-helpers.ol" harness-fixtures) nil t)

(define-test priorities
  (ct-keeping-priority
   (lambda ()
  (let ((before (charset-priority-list)))
    (set-charset-priority 'jisx0208 'ksc5601 'jisx0208)
    (let ((after (charset-priority-list)))
      (check (equal (list (nth 0 after) (nth 1 after)) '(jisx0208 ksc5601)))
      (check (equal (nthcdr 2 after) (delq 'jisx0208 (delq 'ksc5601 (copy-sequence before))))))
    (check (eq (charset-priority-list t) 'jisx0208))
    ;; A bad argument anywhere changes nothing.
    (let ((now (charset-priority-list)))
      (check-error wrong-type-argument (set-charset-priority 'gb2312 'ct-none 'big5))
      (check (equal (charset-priority-list) now))))
  (let* ((list (list 'big5 'ascii 'ksc5601 'jisx0208))
         (sorted (sort-charsets list)))
    (check (eq sorted list))
    (check (equal sorted '(jisx0208 ksc5601 ascii big5))))
  (check-error wrong-type-argument (sort-charsets '(ascii ct-none))))))

(define-test charset-of-a-character
  (ct-keeping-priority
   (lambda ()
  (check (eq (char-charset ?a) 'ascii))
  (check (eq (char-charset #x3042) 'unicode))
  (check (eq (char-charset #x3FFF80) 'eight-bit))
  (check (eq (char-charset #x3F0000) 'rerid))
  (check (eq (char-charset #x3042 '(iso-8859-2 ksc5601 jisx0208)) 'ksc5601))
  (check-not (char-charset #x3042 '(iso-8859-2)))
  (define-charset-alias 'ct-kana-alias 'jisx0208)
  (check (eq (char-charset #x3042 '(ct-kana-alias)) 'ct-kana-alias))
  (check-error wrong-type-argument (char-charset #x3042 '(ct-none)))
  (check-error wrong-type-argument (char-charset -1))
  ;; The charsets not named last stand behind unicode for Unicode characters:
  ;; e-acute is in iso-8859-1, which now follows the preferred ones.
  (set-charset-priority 'jisx0201 'jisx0208)
  (check (eq (char-charset #x3042) 'jisx0208))
  (check (eq (char-charset #xE9) 'unicode))
  (check (eq (char-charset #x3FFF80) 'eight-bit))
  (check (equal (split-char ?a) '(ascii 97)))
  (check (equal (split-char #x3042) '(jisx0208 36 34)))
  (check (equal (split-char #xE9) '(unicode 0 0 233)))
  (check (equal (split-char #x3FFFFF) '(eight-bit 255))))))

(define-test make-char-and-code-points
  (dolist (row '(((jisx0208 #x24 #x22) #x3042) ((jisx0208 #xA4 #xA2) #x3042) ((jisx0208 #x24) #x3041)
                 ((ascii) 0) ((ascii #x41) #x41) ((big5 #xA4 #x40) #x4E00)
                 ((iso-8859-2-right #xA1) #x104) ((iso-8859-2-right #x21) #x104)))
    (check (equal (apply #'make-char (car row)) (nth 1 row))))
  (check (= (make-char 'big5) (decode-char 'big5 #xA140)))
  (check-error args-out-of-range (make-char 'jisx0208 256))
  (check-error wrong-type-argument (make-char 'jisx0208 -1))
  (check (equal (ct-error (lambda () (make-char 'jisx0208 #x7F #x7F))) '(error "Invalid code(s)")))
  (check (equal (ct-error (lambda () (make-char 'big5 #x30 #x30))) '(error "Invalid code(s)")))
  (check (= (decode-char 'jisx0208 '(0 . #x2422)) #x3042))
  (check-not (decode-char 'jisx0208 #x7F7F))
  (check-not (encode-char ?a 'jisx0208))
  (check (= (encode-char #x3042 'jisx0208) #x2422))
  (check-error wrong-type-argument (encode-char 'x 'ct-none))
  (check-error wrong-type-argument (decode-char 'ct-none 0)))

(define-test charsets-of-text
  (ct-keeping-priority
   (lambda ()
  (set-buffer (get-buffer-create " ct-text"))
  (check (equal (find-charset-region (point) (point)) '(ascii)))
  (insert "ab")
  (check (equal (find-charset-region 1 3) '(ascii)))
  (insert #x3042 "c" #xE9)
  (goto-char 2)                         ; the gap inside the region
  (insert "x")
  (check (equal (find-charset-region 1 (point-max)) '(ascii iso-8859-1 unicode)))
  (check (equal (find-charset-region (point-max) 4) '(ascii iso-8859-1 unicode)))
  (set-charset-priority 'jisx0208)
  (check (equal (charset-after 4) 'jisx0208))
  (check (equal (charset-after 1) 'ascii))
  (check-not (charset-after (point-max)))
  (check (equal (find-charset-string (string ?a #x3042)) '(ascii jisx0208)))
  (check (equal (find-charset-string (string-to-multibyte "")) '(ascii)))
  (check (equal (find-charset-string (string-to-unibyte "A\351")) '(ascii eight-bit)))
  (check-not (find-charset-string (string-to-unibyte "")))
  ;; A translation table applies before the charset is chosen.
  (let ((table (make-char-table 'translation-table)))
    (aset table ?b #x3044)
    (check (equal (find-charset-string (string ?b #x3042) table) '(jisx0208)))
    (check (equal (find-charset-string (string ?b ?c #x3042) table) '(ascii jisx0208)))
    (check (equal (find-charset-string (string-to-multibyte "b") table) '(ascii))))
  (check-error wrong-type-argument (find-charset-string 'a))
  (check-error args-out-of-range (find-charset-region 1 1000)))))

;;; charset_priority_test.ol ends here
