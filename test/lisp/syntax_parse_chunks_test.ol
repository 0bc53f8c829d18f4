;;; syntax_parse_chunks_test.ol --- parses continued in chunks agree with one parse  -*- lexical-binding: t -*-

(load (concat harness-fixtures "syntax-scan-helpers.ol") nil t)

;; A tiny generator, so that a failing text can be made again.
(defvar scan-test-seed 1)
(defun scan-test-random (n)
  (setq scan-test-seed (% (+ (* scan-test-seed 1103515245) 12345) 2147483648))
  (% (/ scan-test-seed 65536) n))

(defun scan-test-mask (state)
  "STATE with elements 2 and 6 blanked."
  (let ((s (copy-sequence state)))
    (setcar (nthcdr 2 s) nil)
    (setcar (nthcdr 6 s) nil)
    s))

(defconst scan-test-alphabet "()ab \"\\/*;\n{}!|'")

(defun scan-test-random-text (len)
  (let ((s (make-string len ?a)) (i 0))
    (while (< i len)
      (aset s i (aref scan-test-alphabet (scan-test-random (length scan-test-alphabet))))
      (setq i (1+ i)))
    s))

(defun scan-test-chunked (cuts)
  "The state at the end of the buffer, parsed in chunks ending at CUTS (ascending)."
  (let ((state nil) (pos 1))
    (while cuts
      (if (>= (car cuts) pos)
          (setq state (parse-partial-sexp pos (car cuts) nil nil state) pos (car cuts)))
      (setq cuts (cdr cuts)))
    state))

(defun scan-test-one-case (tables)
  "Whether a random text under a random one of TABLES parses alike in chunks and whole."
  (let ((len (1+ (scan-test-random 30))))
    (let ((text (scan-test-random-text len))
          (entries (nth (scan-test-random (length tables)) tables))
          (cuts (list (1+ (scan-test-random (1+ len))) (1+ (scan-test-random (1+ len)))
                      (1+ (scan-test-random (1+ len))) (1+ (scan-test-random (1+ len))))))
      (scan-test entries text
        (lambda ()
          (let ((whole (parse-partial-sexp 1 (point-max)))
                (chunked (scan-test-chunked (sort (cons (point-max) cuts) #'<))))
            (or (equal (scan-test-mask whole) (scan-test-mask chunked))
                (progn (message "mismatch: %S %S cuts %S: %S vs %S" entries text cuts whole chunked) nil))))))))

(define-test chunked-parse-equals-one-parse
  ;; Random texts under several tables, parsed in random chunks each continued
  ;; from the last state, end in the state of one parse (elements 2 and 6 aside).
  (let ((tables (list nil scan-test-block scan-test-line scan-test-braces
                      '((?! . "!") (?| . "|") (?/ . ". 14n") (?* . ". 23") (?\\ . "\\"))))
        (mismatches 0) (i 0))
    (setq scan-test-seed 7)
    (while (< i 80)
      (if (not (scan-test-one-case tables)) (setq mismatches (1+ mismatches)))
      (setq i (1+ i)))
    (check (eq mismatches 0))))

;;; syntax_parse_chunks_test.ol ends here
