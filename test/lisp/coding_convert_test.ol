;;; coding_convert_test.ol --- converting strings and regions: results, markers, work buffers  -*- lexical-binding: t -*-

(load (expand-file-name "coding-helpers.ol" harness-fixtures) nil t)
(load (expand-file-name "buffer-helpers.ol" harness-fixtures) nil t)

(defun cc-in-new-buffer (text thunk)
  "Call THUNK in a fresh buffer holding TEXT, point at its end."
  (buffer-test-in (buffer-test-new "cc-")
                  (lambda () (insert text) (funcall thunk))))

(defun cc-chars (s) (append s nil))

(define-test string-conversions
  (dolist (row (list (list "a\303\251b" 'utf-8 "aéb")
                     (list "\377\376a\000\351\000" 'utf-16 "aé")
                     (list "\376\377\000a\330\075\336\000" 'utf-16 "a😀")
                     (list "a\r\nb\rc" 'utf-8-dos "a\nb\rc")
                     (list "a\rb" 'utf-8-dos "a\rb")
                     (list "a\rb\r" 'utf-8-mac "a\nb\n")
                     (list "\357\273\277x" 'utf-8-with-signature "x")
                     (list "\357\273\277x" 'utf-8 (string #xfeff ?x))
                     (list "\303A" 'utf-8 (string #x3fffc3 ?A))
                     (list "\310\377" 'raw-text "\310\377")))
    (check (equal (decode-coding-string (car row) (nth 1 row)) (nth 2 row))))
  ;; Raw text is for unibyte text: its bytes stay bytes.
  (check-not (multibyte-string-p (decode-coding-string "\310\377" 'raw-text)))
  (dolist (row (list (list "aé😀" 'utf-8 "a\303\251\360\237\230\200")
                     (list "aé" 'utf-16le "a\000\351\000")
                     (list "a" 'utf-16 "\376\377\000a")
                     (list "x\ny" 'utf-8-dos "x\r\ny")
                     (list (string #x3fffc8) 'utf-8 "\310")))
    (let ((bytes (encode-coding-string (car row) (nth 1 row))))
      (check (equal bytes (nth 2 row)))
      (check-not (multibyte-string-p bytes))))
  ;; A round trip of arbitrary bytes through the internal UTF-8.
  (let ((bytes (let ((l nil) (i 256)) (while (> i 0) (setq i (1- i)) (push i l)) (apply #'unibyte-string l))))
    (check (equal (encode-coding-string (decode-coding-string bytes 'utf-8-rerid) 'utf-8-rerid) bytes))))

(define-test nocopy-and-ascii
  (let ((s "plain"))
    (check (eq (decode-coding-string s 'utf-8-unix t) s))
    (check (eq (encode-coding-string s 'utf-8-unix t) s))
    (let ((copy (decode-coding-string s 'utf-8-unix)))
      (check (equal copy s))
      (check-not (eq copy s))
      (check (multibyte-string-p copy)))
    (check-not (multibyte-string-p (encode-coding-string s 'utf-8-unix)))
    ;; nil is no conversion: the string itself, or a copy.
    (check (eq (decode-coding-string s nil t) s))
    (check (eq last-coding-system-used 'no-conversion)))
  ;; A CR in ASCII text with dos line ends goes through the decoder.
  (check (equal (decode-coding-string "a\r\nb" 'utf-8-dos t) "a\nb")))

(define-test last-coding-system-used
  (decode-coding-string "a\r\nb" 'undecided)
  (check (eq last-coding-system-used 'undecided-dos))
  ;; ASCII is taken without the codec, and the coding system as given is recorded.
  (decode-coding-string "x\ny" 'utf-8)
  (check (eq last-coding-system-used 'utf-8))
  (decode-coding-string "x\ny\303\251" 'utf-8)
  (check (eq last-coding-system-used 'utf-8-unix))
  (encode-coding-string "x" 'utf-16le)
  (check (eq last-coding-system-used 'utf-16le)))

(define-test argument-errors
  (check-error coding-system-error (decode-coding-string "x" 'cc-no-such-coding))
  (check-error wrong-type-argument (decode-coding-string 'not-a-string 'utf-8))
  (check-error wrong-type-argument (encode-coding-string "x" 'utf-8 nil 'not-a-buffer))
  (check (equal (cs-error (lambda () (encode-coding-string "x" 'utf-8 nil 7))) '(wrong-type-argument bufferp 7)))
  (check (equal (cs-error (lambda () (decode-coding-string 7 'utf-8))) '(wrong-type-argument stringp 7))))

(define-test region-conversions
  (cc-in-new-buffer
   "héllo"
   (lambda ()
     ;; DESTINATION t: a string, the buffer left alone.
     (let ((bytes (encode-coding-region 2 4 'utf-8 t)))
       (check (equal bytes "\303\251l"))
       (check-not (multibyte-string-p bytes))
       (check (equal (buffer-string) "héllo")))
     ;; In place: markers at both ends stay at both ends of the new text.
     (let ((start (copy-marker 2 t)) (end (copy-marker 4)) (after (copy-marker 5)))
       (goto-char 6)
       (check (equal (encode-coding-region 2 4 'utf-8) 3))
       (check (equal (buffer-string) (string-to-multibyte "h\303\251llo")))
       (check (equal (list (marker-position start) (marker-position end) (marker-position after) (point))
                     '(2 5 6 7)))
       (check (equal (decode-coding-region 2 5 'utf-8) 2))
       (check (equal (buffer-string) "héllo"))
       (check (equal (list (marker-position start) (marker-position end) (marker-position after) (point))
                     '(2 4 5 6))))))
  ;; Into another buffer, at its point.
  (let ((other (buffer-test-new "cc-dst-")))
    (buffer-test-in other (lambda () (insert "[]") (goto-char 2)))
    (cc-in-new-buffer
     "a\303\251"
     (lambda ()
       (check (equal (decode-coding-region 1 4 'utf-8 other) 2))
       (check (equal (buffer-string) (string-to-multibyte "a\303\251")))))
    (check (equal (buffer-test-in other #'buffer-string) "[aé]"))
    (check (equal (encode-coding-string "é" 'utf-8 nil other) 2))
    (check (equal (buffer-test-in other #'buffer-string) "[\303\251aé]")))
  (cc-in-new-buffer "x" (lambda () (check-error wrong-type-argument (decode-coding-region 1 2 'utf-8 7)))))

(defvar cc-calls nil)
(defun cc-post-insert (n) (push n cc-calls) (insert "+") (1+ n))
(defun cc-post-string (_n) "no")
(defun cc-post-name (n) (push (buffer-name) cc-calls) n)
(defun cc-pre-bracket (from to)
  ;; A nested conversion gets a work buffer of its own.
  (push (list (buffer-name) (decode-coding-string "\303\251" 'cc-post2)) cc-calls)
  (goto-char from) (insert "<") (goto-char (1+ to)) (insert ">"))

(define-test post-read-conversion
  (setq cc-calls nil)
  (cs-define 'cc-post 'utf-8 '(unicode) nil nil nil)
  (coding-system-put 'cc-post :post-read-conversion 'cc-post-insert)
  (check (equal (decode-coding-string "a\303\251" 'cc-post) "+aé"))
  (check (equal cc-calls '(2)))
  ;; A non-number result: the conversion fails whole.
  (coding-system-put 'cc-post :post-read-conversion 'cc-post-string)
  (check (equal (cs-error (lambda () (decode-coding-string "\303\251" 'cc-post))) '(wrong-type-argument wholenump "no"))))

(define-test pre-write-conversion-and-work-buffers
  (setq cc-calls nil)
  (cs-define 'cc-pre 'utf-8 '(unicode) nil nil nil)
  (coding-system-put 'cc-pre :pre-write-conversion 'cc-pre-bracket)
  (cs-define 'cc-post2 'utf-8 '(unicode) nil nil nil)
  (coding-system-put 'cc-post2 :post-read-conversion 'cc-post-name)
  (check (equal (encode-coding-string "é" 'cc-pre) "<\303\251>"))
  (let ((outer (car cc-calls)) (inner (car (cdr cc-calls))))
    (check (equal (car outer) " *code-conversion-work*"))
    (check (equal (nth 1 outer) "é"))
    (check-not (equal inner " *code-conversion-work*"))
    (check-not (get-buffer inner)))
  (check (buffer-live-p (get-buffer " *code-conversion-work*")))
  ;; In place through the pre-write function.
  (cc-in-new-buffer "xéy" (lambda ()
                            (encode-coding-region 2 3 'cc-pre)
                            (check (equal (buffer-string) (string-to-multibyte "x<\303\251>y"))))))

(define-test region-detection-and-eol
  (cc-in-new-buffer
   "a\r\nb\r\n"
   (lambda ()
     (decode-coding-region 1 (point-max) 'undecided)
     (check (equal (buffer-string) "a\nb\n"))
     (check (eq last-coding-system-used 'undecided-dos))))
  (cc-in-new-buffer
   "\376\377\000a\000\r\000\n"
   (lambda ()
     (decode-coding-region 1 (point-max) 'utf-16)
     (check (equal (cc-chars (buffer-string)) '(?a ?\n)))
     (check (eq last-coding-system-used 'utf-16be-with-signature-dos)))))

;; Digests hash the bytes a coding system gives.
(define-test digests-encode-first
  (check (equal (md5 "é" nil nil 'utf-16le) (md5 (encode-coding-string "é" 'utf-16le))))
  (check (equal (md5 "é") (md5 "\303\251")))
  (check (equal (md5 "é" nil nil 'cc-not-a-coding t) (md5 (encode-coding-string "é" 'raw-text))))
  (check-error coding-system-error (md5 "é" nil nil 'cc-not-a-coding))
  (cc-in-new-buffer "é" (lambda ()
                          (let ((coding-system-for-write 'utf-16be))
                            (check (equal (md5 (current-buffer)) (md5 "\000\351"))))
                          (check (equal (md5 (current-buffer) nil nil 'utf-8) (md5 "\303\251"))))))

(harness-report)

;;; coding_convert_test.ol ends here
