;;; coding_detect_text_test.ol --- detection: line ends, NUL bytes, buffer regions  -*- lexical-binding: t -*-

(load (expand-file-name "coding-helpers.ol" harness-fixtures) nil t)

(define-test line-ends-of-ascii-text
  (dolist (row '(("abc\r\ndef\r\n" undecided-dos) ("abc\ndef\n" undecided-unix) ("ab\rcd\r" undecided-mac)
                 ;; Stray CRs in CR LF text; a mix with LF is LF.
                 ("a\rb\r\nc\r\n" undecided-dos) ("a\r\nb\nc\r\n" undecided-unix) ("abc" undecided)))
    (check (eq (detect-coding-string (car row) t) (nth 1 row))))
  (check (equal (detect-coding-string "abc\r\n") '(undecided-dos))))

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

(define-test detect-coding-region
  (cq-with-buffer
    (insert "abc\r\n")
    (check (eq (detect-coding-region (point-min) (point-max) t) 'undecided-dos))
    (check (equal (detect-coding-region 1 4) '(undecided)))
    (check-error args-out-of-range (detect-coding-region 1 100)))
  (check-error wrong-type-argument (detect-coding-string 'abc)))

;;; coding_detect_text_test.ol ends here
