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

(defun cc-sample (list)
  "LIST, or every Nth element of it when RERID_TEST_CODINGS_STRIDE says N (under collection stress)."
  (let ((stride (max 1 (string-to-number (or (getenv-internal "RERID_TEST_CODINGS_STRIDE") "1"))))
        (i 0)
        (kept nil))
    (dolist (x list (nreverse kept))
      (when (= (% i stride) 0) (setq kept (cons x kept)))
      (setq i (1+ i)))))

;; A string decoded into a string is what the same bytes decoded into a
;; buffer give, charset properties included, with the same coding system
;; recorded: short and long texts, line ends of each type, charset runs
;; that CR LF pairs close up on, and texts that grow past the first guess.
(defun cc-repeat (s n)
  (let ((parts nil))
    (while (> n 0) (setq parts (cons s parts) n (1- n)))
    (apply #'concat parts)))
(defun cc-decode-both (row)
  (let* ((bytes (car row)) (cs (nth 1 row))
         (as-string (decode-coding-string bytes cs))
         (string-cs last-coding-system-used)
         (buffer (buffer-test-new "cc-dest-")))
    (unwind-protect
        (let ((n (decode-coding-string bytes cs nil buffer)))
          (list (equal-including-properties (string-to-multibyte as-string) (buffer-test-in buffer #'buffer-string))
                (= n (length as-string))
                (eq string-cs last-coding-system-used)
                (multibyte-string-p as-string)))
      (kill-buffer buffer))))
(define-test string-destination-as-buffer-destination
  (let* ((pieces (list (list "a\000\r\000\n\000\351\000" 'utf-16le-dos)
                       (list "\377\376a\000\r\000\n\000" 'utf-16)
                       (list "a\000\r\000b\000" 'utf-16le)
                       (list "a\000\r\000\n\000\r\000b\000" 'utf-16le)
                       (list "\000a\330\075\336\000\334\000\330\001\000b" 'utf-16be)
                       (list "\330\075\000a\000" 'utf-16be)
                       (list "x\303\251\377\r\n" 'utf-8)
                       (list "\357\273\277x\r\ny\r\n" 'utf-8-with-signature)
                       (list "\377\376\200" 'utf-8-dos)
                       (list "\310\r\n" 'raw-text)
                       (list "ab\351\r\n\352c\r\n" 'iso-latin-1)
                       (list "\r\n\351\r\n" 'iso-latin-1-dos)
                       (list "a\202\240b\244\242\r\n\244\r\n" 'shift_jis)
                       (list "\244\r\n\202\240\r\n" 'shift_jis-dos)
                       (list "\244\242x\r\n\260\241" 'euc-jp)
                       (list "\244\100a\r\n" 'big5)))
         ;; Charset runs over more than one decoder block, merged across them.
         (rows (list (list (cc-repeat "ab\351\r\n\352c\r\n" 2500) 'iso-latin-1)
                     (list (cc-repeat "a\202\240b\244\242\r\n\244\r\n" 2000) 'shift_jis))))
    (dolist (p (cc-sample pieces))
      (dolist (n '(1 3 300))
        (setq rows (cons (list (cc-repeat (car p) n) (nth 1 p)) rows))))
    (dolist (row rows)
      (let ((got (cc-decode-both row)))
        (check (equal (list row (list (car got) (nth 1 got) (nth 2 got))) (list row (list t t t))))
        (check (equal (list row (nth 3 got))
                      (list row (not (eq (nth 1 row) 'raw-text)))))))))

;; UTF-16 units of a unibyte string are copied in runs; the same bytes as a
;; multibyte string take the decoder's general step, unit by unit.
(define-test utf-16-runs-as-general-step
  (let ((texts (list "" "a" "abc" "abcd" "abcdefgh" "abcdefghi" "\351t\351" "x\r\ny\r" "\rabcdefgh\r\n"
                     "\346\274\242\345\255\227 abcdefg" "a\360\237\230\200bcdefgh\360\237\230\200"))
        (units (list "\000a\330\075" "\330\075\000a" "\334\000\000a" "\330\075\330\075\336\000"
                     "\000a\000" "\377\376" "\376\377"))
        (codings (cc-sample '(utf-16le utf-16be utf-16 utf-16be-dos utf-16le-mac utf-16-unix utf-16le-dos)))
        (inputs nil))
    ;; Valid text in both byte orders, and odd units after and between runs.
    (dolist (text texts)
      (dolist (order '(utf-16le utf-16be))
        (let ((bytes (encode-coding-string (decode-coding-string text 'utf-8) order)))
          (setq inputs (cons bytes inputs))
          (dolist (u units)
            (setq inputs (cons (concat bytes u bytes) (cons (concat u bytes) inputs)))))))
    (dolist (bytes inputs)
      (dolist (cs codings)
        (let* ((fast (decode-coding-string bytes cs))
               (fast-cs last-coding-system-used)
               (general (decode-coding-string (string-to-multibyte bytes) cs)))
          (check (equal (list bytes cs fast fast-cs) (list bytes cs general last-coding-system-used))))))))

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
