;;; coding_convert_test.ol --- converting strings: results, NOCOPY, errors, digests  -*- lexical-binding: t -*-

(load (expand-file-name "coding-helpers.ol" harness-fixtures) nil t)
(load (expand-file-name "buffer-helpers.ol" harness-fixtures) nil t)

(defun cc-in-new-buffer (text thunk)
  "Call THUNK in a fresh buffer holding TEXT, point at its end; the buffer is killed after."
  (let ((buffer (buffer-test-new "cc-")))
    (unwind-protect
        (buffer-test-in buffer #'(lambda () (insert text) (funcall thunk)))
      (kill-buffer buffer))))

(defun cc-chars (s) (append s nil))

;; What runs per row uses no macro: a macro call is expanded each time it runs.
(defun cc-decode-row (row) (decode-coding-string (car row) (nth 1 row)))
(defun cc-encode-row (row) (encode-coding-string (car row) (nth 1 row)))
(defun cc-third (row) (nth 2 row))
(defun cc-bytes-below (n)
  "A unibyte string of the bytes 0 to N - 1."
  (let ((l nil))
    (while (> n 0) (setq n (1- n) l (cons n l)))
    (apply #'unibyte-string l)))

(define-test string-conversions
  (let ((rows (list (list "a\303\251b" 'utf-8 "aéb")
                    (list "\377\376a\000\351\000" 'utf-16 "aé")
                    (list "\376\377\000a\330\075\336\000" 'utf-16 "a😀")
                    (list "a\r\nb\rc" 'utf-8-dos "a\nb\rc")
                    (list "a\rb" 'utf-8-dos "a\rb")
                    (list "a\rb\r" 'utf-8-mac "a\nb\n")
                    (list "\357\273\277x" 'utf-8-with-signature "x")
                    (list "\357\273\277x" 'utf-8 (string #xfeff ?x))
                    (list "\303A" 'utf-8 (string #x3fffc3 ?A))
                    (list "\310\377" 'raw-text "\310\377"))))
    (check (equal (mapcar #'cc-decode-row rows) (mapcar #'cc-third rows))))
  ;; Raw text is for unibyte text: its bytes stay bytes.
  (check-not (multibyte-string-p (decode-coding-string "\310\377" 'raw-text)))
  (let* ((rows (list (list "aé😀" 'utf-8 "a\303\251\360\237\230\200")
                     (list "aé" 'utf-16le "a\000\351\000")
                     (list "a" 'utf-16 "\376\377\000a")
                     (list "x\ny" 'utf-8-dos "x\r\ny")
                     (list (string #x3fffc8) 'utf-8 "\310")))
         (got (mapcar #'cc-encode-row rows)))
    (check (equal got (mapcar #'cc-third rows)))
    (check-not (delq nil (mapcar #'multibyte-string-p got))))
  ;; A round trip of arbitrary bytes through the internal UTF-8.
  (let ((bytes (cc-bytes-below 256)))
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


;;; coding_convert_test.ol ends here
