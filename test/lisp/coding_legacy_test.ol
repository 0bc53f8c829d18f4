;;; coding_legacy_test.ol --- the legacy internal byte form  -*- lexical-binding: t -*-

(defun clg-raw (&rest bytes) "The raw-byte characters of BYTES." (apply #'string (mapcar (lambda (b) (+ b #x3fff00)) bytes)))
(defun clg-decode (s) (decode-coding-string s 'rerid-vomb-unix))
(defun clg-second (row) (car (cdr row)))

(defun clg-charset (name dimension space offset legacy-id)
  "Define the offset charset NAME with LEGACY-ID."
  (let ((v (make-vector 17 nil)))
    (aset v 0 name)
    (aset v 1 dimension)
    (aset v 2 space)
    (aset v 7 legacy-id)
    (aset v 11 offset)
    (aset v 16 (list :name name))
    (apply #'define-charset-internal (append v nil))))

;; Private sets of one and two bytes, and a four-byte set whose legacy
;; leading byte announces more bytes than the form has.
(clg-charset 'clg-private-1 1 [32 127 0 0 0 0 0 0] #x230000 #xa5)
(clg-charset 'clg-private-2 2 [33 126 33 126 0 0 0 0] #x240000 #xf1)
(clg-charset 'clg-wide 4 [33 34 33 34 33 34 33 34] #x250000 #x9f)

(define-test legacy-characters
  (let ((rows (list (list "\202\301" "Á")                          ; official one-byte set, id #x82
                    (list "\202A" (concat (clg-raw #x82) "A"))      ; a position byte below #xa0
                    (list "\222\260\241" "亜")                       ; official two-byte set
                    (list "\232\245\260" (string #x230010))          ; private one-byte set, id #xa5
                    (list "\234\361\241\242" (string (+ #x240000 1)))
                    (list "\232A" (concat (clg-raw #x9a) "A"))      ; an id byte below #xa0
                    (list "\305x" (concat (clg-raw #xc5) "x"))      ; #xa0 and above lead nothing
                    (list "\231" (clg-raw #x99))                     ; no charset: a raw byte
                    (list "\237\241\241\241\241" (clg-raw #x9f #xa1 #xa1 #xa1 #xa1))
                    (list "a\222\260" (concat "a" (clg-raw #x92 #xb0))))))
    (check (equal (mapcar #'clg-decode (mapcar #'car rows)) (mapcar #'clg-second rows)))))

(define-test legacy-compositions
  ;; Current form, relative: B = 4, N = 2.
  (let ((s (clg-decode "\200\362\244\242ABc")))
    (check (equal s "ABc"))
    (check (get-text-property 0 'composition s))
    (check-not (get-text-property 2 'composition s)))
  ;; Method 0 needs B = 4: the bytes stay bytes.
  (check (equal (clg-decode "\200\362\245\242AB") (concat (clg-raw #x80 #xf2 #xa5 #xa2) "AB")))
  ;; Old form, relative: components in the raised form up to the next ordinary character.
  (let ((s (clg-decode "\200\240\301\240\302Z")))
    (check (equal s "ABZ"))
    (check (get-text-property 1 'composition s))
    (check-not (get-text-property 2 'composition s)))
  ;; Old form with rules, a component of an official set among them.
  (check (equal (clg-decode "\200\377\240\301\240\262\260\241Z") "A亜Z"))
  ;; A composition the text ends inside turns back into its bytes.
  (check (equal (clg-decode "\200\362\244\242A") (concat (clg-raw #x80 #xf2 #xa4 #xa2) "A"))))

(define-test legacy-encoding
  (let ((rows (list (list "亜Áx" "\222\260\241\201\301x")  ; Á of Latin-1, not Latin-2
                    (list (string #x230010) "\232\245\260")
                    (list (string #x240000) "\234\361\241\241")
                    (list (clg-raw #x80 #xff) "\200\377"))))
    (check (equal (mapcar (lambda (row) (encode-coding-string (car row) 'rerid-vomb-unix)) rows)
                  (mapcar #'clg-second rows))))
  ;; The round trip of every form.
  (let ((s (concat "a亜Á" (string #x230010 #x240101) "z")))
    (check (equal (clg-decode (encode-coding-string s 'rerid-vomb-unix)) s))))

;;; coding_legacy_test.ol ends here
