;;; coding_table_test.ol --- the codecs' table and straight-from-the-source loops against their general steps  -*- lexical-binding: t -*-

;; Each fast loop runs only on some inputs, and each has a twin input that
;; takes the general step with the same result:
;; - decoding: a unibyte source takes the loops, the same bytes as a
;;   multibyte string of raw bytes the general step;
;; - encoding: a -unix coding system reads the source itself, its -dos
;;   variant (on text without a newline) goes through the general one;
;;   the remembered bytes of a character must be those of encoding it alone;
;;   a multibyte destination (a buffer) takes no table.

(defvar ct-seed 1)
(defun ct-random (n)
  "A pseudo-random number below N."
  (setq ct-seed (% (+ (* ct-seed 69069) 1) 4294967296))
  (% (/ ct-seed 256) n))

(defun ct-shuffled-bytes (copies)
  "COPIES times the bytes 0 to 255 in one shuffled order, as a unibyte string."
  (let ((v (make-vector 256 0)))
    (dotimes (i 256) (aset v i i))
    (let ((i 255))
      (while (> i 0)
        (let* ((j (ct-random (1+ i))) (x (aref v i)))
          (aset v i (aref v j))
          (aset v j x))
        (setq i (1- i))))
    (apply #'concat (make-list copies (apply #'unibyte-string (append v nil))))))

(defun ct-units (count)
  "COUNT random byte pairs, leaning to the ranges the pair decoders test."
  (let ((out nil))
    (dotimes (_ count)
      (let ((kind (ct-random 4)))
        (setq out (cons (cond ((= kind 0) (ct-random 128))
                              ((= kind 1) (+ #x81 (ct-random 31)))
                              ((= kind 2) (+ #xa1 (ct-random 94)))
                              (t (ct-random 256)))
                        out))))
    (apply #'unibyte-string out)))

(defun ct-decode-alike (bytes coding)
  "Whether BYTES decode through CODING as their multibyte form does, properties included."
  (equal-including-properties (decode-coding-string bytes coding)
                              (decode-coding-string (string-to-multibyte bytes) coding)))

(defun ct-repertoire (coding)
  "The characters CODING decodes single bytes to, and others it cannot encode."
  (let ((chars nil))
    (dotimes (b 256)
      (let ((s (decode-coding-string (unibyte-string b) coding)))
        (setq chars (cons (aref s 0) chars))))
    (append chars (list ?漢 ?😀 ?Ω ?€ #x3fff80 #x3fffff #x10ffff #x110000 #x200000))))

(defun ct-text (chars length)
  "About LENGTH random characters of CHARS, with ASCII runs of random length."
  (let ((out nil) (n (length chars)) (i 0))
    (while (< i length)
      (if (= (ct-random 3) 0)
          (dotimes (_ (ct-random 40)) (setq out (cons (+ ?a (ct-random 26)) out) i (1+ i)))
        (setq out (cons (nth (ct-random n) chars) out) i (1+ i))))
    (apply #'string (delq ?\n out))))

(defun ct-encode-by-region (text coding)
  "TEXT encoded by CODING into a multibyte buffer, as bytes."
  (let ((buffer (get-buffer-create (generate-new-buffer-name " ct")))
        (old (current-buffer)))
    (unwind-protect
        (progn
          (set-buffer buffer)
          (insert text)
          (encode-coding-region (point-min) (point-max) coding)
          (string-to-unibyte (buffer-string)))
      (set-buffer old)
      (kill-buffer buffer))))

(defun ct-encode-alike (piece copies base)
  "The ways of encoding COPIES times PIECE through the coding system BASE that must agree."
  (let* ((unix (intern (concat (symbol-name base) "-unix")))
         (dos (intern (concat (symbol-name base) "-dos")))
         (text (apply #'concat (make-list copies piece)))
         (whole (encode-coding-string text unix)))
    (and (equal whole (encode-coding-string text dos))
         ;; Each character encoded by itself.
         (equal whole (apply #'concat (make-list copies (mapconcat (lambda (c) (encode-coding-string (string c) unix))
                                                                   piece ""))))
         (equal whole (ct-encode-by-region text unix)))))

;; The one-byte codings; every Nth of them only when RERID_TEST_CODINGS_STRIDE
;; says N (under collection stress).
(defvar ct-one-byte-codings
  (let ((all '(us-ascii iso-latin-1 koi8-r iso-8859-2 iso-8859-5 iso-8859-7 iso-8859-8 iso-8859-11 iso-8859-15
                        windows-1250 windows-1251 windows-1252 windows-1253 windows-1255 windows-1258))
        (stride (string-to-number (or (getenv-internal "RERID_TEST_CODINGS_STRIDE") "1")))
        (i 0)
        (kept nil))
    (dolist (coding all (nreverse kept))
      (when (= (% i (max stride 1)) 0) (setq kept (cons coding kept)))
      (setq i (1+ i)))))

(define-test one-byte-decoding-takes-the-general-steps
  ;; Enough bytes that the decoder's blocks end inside the text, each byte
  ;; decoded in every block; CR LF pairs for the -dos variants.
  (let ((bytes (concat (ct-shuffled-bytes 80) "a\r\nb\r")))
    (dolist (coding ct-one-byte-codings)
      (dolist (variant (list coding (intern (concat (symbol-name coding) "-dos"))))
        (check (ct-decode-alike bytes variant))))
    ;; Short texts, where the block is the text.
    (dolist (coding '(iso-latin-1 windows-1252 koi8-r))
      (dolist (bytes (list "" "a" "\351" "\r" "a\r" (ct-shuffled-bytes 1)))
        (check (ct-decode-alike bytes coding))))))

(define-test pair-and-unit-decoding-takes-the-general-steps
  (let* ((piece (concat (ct-units 1000) "\n\n"))
         (units (concat (apply #'concat (make-list 30 piece)) "\210")))
    (dolist (coding '(shift_jis big5 utf-16le utf-16be utf-16le-dos shift_jis-dos))
      (check (ct-decode-alike units coding)))
    ;; A short source decodes each code afresh, a long one remembers codes:
    ;; the piece (which no pair leaves) alone and many times give alike.
    (dolist (coding '(shift_jis big5))
      (check (equal (decode-coding-string (apply #'concat (make-list 30 piece)) coding)
                    (apply #'concat (make-list 30 (decode-coding-string piece coding)))))))
  ;; Surrogates paired, lone, reversed and cut by the end.
  (dolist (bytes (list "\075\330\000\336a\000" "\000\334a\000" "\075\330a\000" "\075\330" "\r\000\n\000\r\000"))
    (dolist (coding '(utf-16le utf-16le-dos))
      (check (ct-decode-alike bytes coding)))))

(define-coding-system-internal 'ct-sjis-roman ?S 'shift-jis '(jisx0201-roman jisx0201-katakana jisx0208 jisx0212)
                               nil nil nil nil nil nil nil nil nil)

(define-test remembered-pairs-decode-as-the-general-step
  ;; A long source remembers each unit the general step decodes and takes
  ;; it again without that step: a known first byte before a bad second
  ;; byte, before the end, and a pair cut by the end must still come out as
  ;; the general step has them; a Roman charset that is not ASCII gives
  ;; runs (and charset properties) to one-byte units too.
  (let* ((known (concat "\210\237\223\372\261\337a\\~\241\100\244\100\371\376\360\237\374\374"
                        "\240\200\375\377\r\n\001\r"))
         (traps (list "\210\020" "\210\177" "\210\375" "\241\077" "\241\177" "\244\r\n" "\360\100"))
         (body (apply #'concat (make-list 400 known))))
    (dolist (coding '(shift_jis shift_jis-dos big5 big5-dos ct-sjis-roman ct-sjis-roman-dos))
      (dolist (trap traps)
        (dolist (tail '("" "\210" "\241" "\r"))
          (check (ct-decode-alike (concat body trap body trap tail) coding))))
      ;; The same pairs with no run of known ones before them.
      (check (ct-decode-alike (concat (apply #'concat traps) body) coding)))))

(define-test one-byte-encoding-takes-the-general-steps
  (dolist (coding ct-one-byte-codings)
    (let ((chars (ct-repertoire coding)))
      (dolist (length '(0 1 15 16 17 100))
        (check (ct-encode-alike (ct-text chars length) (if (= length 100) 10 1) coding))))))

(define-test pair-and-unit-encoding-takes-the-general-steps
  (let ((chars (append (append "亜あ漾ｱ一丁七万丈龜αβΩé€" nil) (list ?😀 #x3fff81 #x3fffa0 #x1f600 #x10ffff #x110000 #x200000))))
    (dolist (coding '(shift_jis big5 utf-16le utf-16be))
      (dolist (length '(1 16 17 100))
        (check (ct-encode-alike (ct-text chars length) (if (= length 100) 10 1) coding))))))

(define-test unit-codecs-round-trip-every-length-of-form
  ;; Characters of one, two, three and four bytes in the internal form,
  ;; mixed, through UTF-16 and back: the writing of each form of every length.
  (let ((chars (list ?a ?~ #x80 ?é #x7ff #x800 ?漢 #xd7ff #xe000 #xfffd #xffff #x10000 ?😀 #x10ffff)))
    (dolist (length '(1 15 16 17 33 400))
      (let ((text (ct-text chars length)))
        (dolist (coding '(utf-16le utf-16be))
          (check (equal (decode-coding-string (encode-coding-string text coding) coding) text)))))))
