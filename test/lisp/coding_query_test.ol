;;; coding_query_test.ol --- detection of byte strings, and which coding systems encode a text  -*- lexical-binding: t -*-

(defun cq-bytes (&rest bytes)
  "A unibyte string of BYTES; a string element stands for its characters."
  (apply #'concat (mapcar (lambda (b) (if (stringp b) (string-to-unibyte b) (unibyte-string b))) bytes)))

(defmacro cq-with-buffer (&rest body)
  "Run BODY in a fresh buffer, killed afterwards."
  (let ((b (make-symbol "b")))
    `(let ((,b (get-buffer-create (generate-new-buffer-name " cq")))
           (old (current-buffer)))
       (unwind-protect (progn (set-buffer ,b) ,@body)
         (set-buffer old)
         (kill-buffer ,b)))))

(defun cq-code-error (code)
  (list 'error (concat "Invalid code: " (number-to-string code))))

(defun cq-detect-first (cs bytes &optional highest)
  "Detect BYTES with CS's category put first."
  (let ((order (coding-system-priority-list)))
    (unwind-protect
        (progn (set-coding-system-priority cs)
               (detect-coding-string bytes (if highest t nil)))
      (apply #'set-coding-system-priority order))))

(define-test line-ends-of-ascii-text
  (dolist (row '(("abc\r\ndef\r\n" undecided-dos) ("abc\ndef\n" undecided-unix) ("ab\rcd\r" undecided-mac)
                 ;; Stray CRs in CR LF text; a mix with LF is LF.
                 ("a\rb\r\nc\r\n" undecided-dos) ("a\r\nb\nc\r\n" undecided-unix) ("abc" undecided)))
    (check (eq (detect-coding-string (car row) t) (nth 1 row))))
  (check (equal (detect-coding-string "abc\r\n") '(undecided-dos))))

(define-test detectors-by-category
  (dolist (row `((shift_jis ,(cq-bytes #x82 #xA0) shift_jis)
                 (shift_jis ,(cq-bytes #xDF "a") shift_jis)
                 (shift_jis ,(cq-bytes #x82 #xA0 "\r\n") shift_jis-dos)
                 (big5 ,(cq-bytes #xA4 #x40 #xA4 #xA1) big5)
                 (euc-jp ,(cq-bytes #xA4 #xA2) euc-jp)
                 (euc-jp ,(cq-bytes #x8E #xA1) euc-jp)
                 (iso-latin-1 ,(cq-bytes "caf" #xE9 "\n") iso-latin-1-unix)
                 (rerid-vomb ,(cq-bytes #x81 #xE9) rerid-vomb)
                 ;; A legacy composition needs more than four bytes in its run.
                 (rerid-vomb ,(cq-bytes #x80 #xA0 #xA0 #xA0 #xA0 "a") rerid-vomb)
                 (utf-8 ,(cq-bytes #xE3 #x81 #x82 "\n") utf-8-unix)
                 (utf-8-auto ,(cq-bytes #xEF #xBB #xBF "a") utf-8-auto)))
    (check (eq (cq-detect-first (car row) (nth 1 row) t) (nth 2 row))))
  ;; Rejected by the first category, chosen by a later one.
  (dolist (row `((rerid-vomb ,(cq-bytes #x80 #xA0 #xA0 #xA0 "a"))
                 (shift_jis ,(cq-bytes #x81 #x7F))
                 (big5 ,(cq-bytes #xA4))))
    (check-not (eq (cq-detect-first (car row) (nth 1 row) t) (car row))))
  ;; A byte no detector accepts leaves no conversion.
  (check (eq (detect-coding-string (cq-bytes #x80) t) 'no-conversion)))

(define-test nul-and-eight-bit-bytes
  (check (eq (detect-coding-string (cq-bytes "a" 0 #xE9) t) 'no-conversion))
  (check (equal (detect-coding-string (cq-bytes "a" 0 #xE9)) '(no-conversion)))
  (let ((inhibit-null-byte-detection t))
    (check (eq (detect-coding-string (cq-bytes "a" 0 #xE9) t) 'iso-latin-1)))
  ;; A NUL byte alone is enough.
  (check (eq (detect-coding-string (cq-bytes "a" 0 "b") t) 'no-conversion))
  (let ((inhibit-null-byte-detection t))
    (check (eq (detect-coding-string (cq-bytes "a" 0 "b") t) 'undecided)))
  ;; A UTF-16 mark is found once NULs are ordinary bytes.
  (let ((inhibit-null-byte-detection t))
    (check (eq (cq-detect-first 'utf-16 (cq-bytes #xFF #xFE "a" 0 "\n" 0) t) 'utf-16le-with-signature-unix))
    (check (eq (cq-detect-first 'utf-16 (cq-bytes #xFE #xFF 0 "a" 0 "\r" 0 "\n") t) 'utf-16be-with-signature-dos))))

(define-test iso-escapes
  (let ((jis (cq-bytes "\e$B$\"\e(B")))
    (check (equal (detect-coding-string jis) '(iso-2022-7bit iso-2022-jp compound-text)))
    (check (eq (detect-coding-string jis t) 'iso-2022-7bit))
    (check (eq (cq-detect-first 'iso-2022-jp jis t) 'iso-2022-jp))
    (let ((inhibit-iso-escape-detection t))
      (check (eq (detect-coding-string jis t) 'undecided))))
  ;; A lone SS2 with no single-shifting coding system rejects every ISO form.
  (check-not (memq 'iso-2022-7bit (detect-coding-string (cq-bytes #x8E)))))

(define-test byte-order-marks
  (check (memq 'utf-8-with-signature (detect-coding-string (cq-bytes #xEF #xBB #xBF "a"))))
  ;; The three bytes alone are no mark.
  (check-not (memq 'utf-8-with-signature (detect-coding-string (cq-bytes #xEF #xBB #xBF)))))

(define-test detect-coding-region
  (cq-with-buffer
    (insert "abc\r\n")
    (check (eq (detect-coding-region (point-min) (point-max) t) 'undecided-dos))
    (check (equal (detect-coding-region 1 4) '(undecided)))
    (check-error args-out-of-range (detect-coding-region 1 100)))
  (check-error wrong-type-argument (detect-coding-string 'abc)))

(define-test find-coding-systems
  (check (eq (find-coding-systems-region-internal "plain ascii" nil) t))
  (check (eq (find-coding-systems-region-internal (string-to-unibyte "\351") nil) t))
  (let ((found (find-coding-systems-region-internal (string ?c ?a ?f #xE9) nil)))
    (dolist (cs '(iso-latin-1 utf-8 utf-16 euc-jp))
      (check (memq cs found)))
    (dolist (cs '(us-ascii iso-2022-jp utf-8-unix iso-8859-1 latin-1))
      (check-not (memq cs found)))
    (check (equal (nthcdr (- (length found) 2) found) '(raw-text no-conversion))))
  ;; Only raw-text and no-conversion carry a character beyond Unicode.
  (check (equal (find-coding-systems-region-internal (string #x3FFF00) nil '(utf-8-rerid))
                '(raw-text no-conversion)))
  ;; A buffer region, with the gap inside it, answers as the string does.
  (cq-with-buffer
    (insert (string ?c ?a ?f #xE9) " ok")
    (goto-char 3)
    (insert "x")
    (check (equal (find-coding-systems-region-internal 1 (point-max) '(utf-8))
                  (find-coding-systems-region-internal (string ?c ?x ?a ?f #xE9 ?\s ?o ?k) nil '(utf-8))))
    (check (eq (find-coding-systems-region-internal 1 3 nil) t))
    (check-error args-out-of-range (find-coding-systems-region-internal 0 3 nil))
    (check-error args-out-of-range (find-coding-systems-region-internal 3 2 nil))))

(define-test check-coding-systems
  (check-not (check-coding-systems-region "abc" nil '(us-ascii)))
  (check-not (check-coding-systems-region (string #xE9 #x3042) nil '(utf-8)))
  (check (equal (check-coding-systems-region (string ?a #xE9 ?b #x3042) nil '(utf-8 iso-latin-1 us-ascii))
                '((iso-latin-1 3) (us-ascii 1 3))))
  (cq-with-buffer
    (insert "xx a" #xE9 "b" #x3042)
    (check (equal (check-coding-systems-region 3 (point-max) '(iso-latin-1 us-ascii))
                  '((iso-latin-1 7) (us-ascii 5 7)))))
  (put 'cq-pending 'coding-system-define-form '(ignore))
  (check-error coding-system-error (check-coding-systems-region (string #xE9) nil '(cq-pending)))
  (check (get 'cq-pending 'coding-system-define-form)))

(define-test unencodable-positions
  (let ((s (string ?a #xE9 ?b #xE9 ?c #xE9)))
    (dolist (row '((nil 1) (3 (1 3 5)) (2 (1 3)) (0 (1 3 5))))
      (check (equal (unencodable-char-position 0 6 'us-ascii (car row) s) (nth 1 row))))
    (check-not (unencodable-char-position 0 6 'raw-text nil s))
    (check-not (unencodable-char-position 0 6 'iso-latin-1 nil s))
    (check (equal (unencodable-char-position 2 nil 'us-ascii 0 s) '(3 5)))
    (check-error wrong-type-argument (unencodable-char-position 0 6 'us-ascii -1 s))
    (check-error args-out-of-range (unencodable-char-position 0 9 'us-ascii nil s)))
  (check-not (unencodable-char-position 0 3 'us-ascii nil "abc"))
  (cq-with-buffer
    (insert ?a #xE9 ?b)
    (goto-char 2)
    (insert "\u3042")
    (check (equal (unencodable-char-position (point-min) (point-max) 'iso-latin-1 0) '(2)))
    (check (equal (unencodable-char-position (point-min) (point-max) 'us-ascii 0) '(2 3))))
  (check-error coding-system-error (unencodable-char-position 0 1 'cq-none nil "a")))

(define-test operation-coding-systems
  (let ((file-coding-system-alist '(("\\.jis\\'" . iso-2022-jp) ("\\.pair\\'" . (utf-8 . latin-1))))
        (network-coding-system-alist `((8080 . utf-8) (8081 . cq-choose) (8082 . 42)))
        (process-coding-system-alist '(("sh" . cq-choose))))
    (defun cq-choose (args) (if (memq 8081 args) 'big5 (list 'seen args)))
    (dolist (row '(((open-network-stream "n" nil "host" 8080) (utf-8 . utf-8))
                   ((open-network-stream "n" nil "host" 8081) (big5 . big5))
                   ((open-network-stream "n" nil "host" 8082) nil)
                   ((open-network-stream "n" nil "host" 9999) nil)
                   ((open-network-stream "n" nil "host" t) nil)))
      (check (equal (apply #'find-operation-coding-system (car row)) (nth 1 row))))
    (check (equal (find-operation-coding-system 'insert-file-contents (cons "/a.pair" (current-buffer)))
                  (if (fboundp 'string-match) '(utf-8 . latin-1) nil))))
  (put 'cq-op 'target-idx 1)
  (dolist (row '(((insert-file-contents) "Too few arguments")
                 ((cq-unmarked "x") "Invalid first argument")
                 ((cq-op "x") "Too few arguments for operation `cq-op'")
                 ((write-region 1 2 3) "Invalid argument 3 of operation `write-region'")
                 ((open-network-stream "n" nil "h" "port") nil)
                 ((open-network-stream "n" nil "h" 1.5) "Invalid argument 4 of operation `open-network-stream'")
                 ((call-process 7) "Invalid argument 1 of operation `call-process'")))
    (let ((text-quoting-style 'grave))
      (check (equal (condition-case err (progn (apply #'find-operation-coding-system (car row)) nil)
                      (error (nth 1 err)))
                    (nth 1 row))))))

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

;;; coding_query_test.ol ends here
