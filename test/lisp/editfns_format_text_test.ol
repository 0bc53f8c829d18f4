;;; editfns_format_text_test.ol --- format's text: multibyte results, quotes and messages  -*- lexical-binding: t -*-

(define-test format-multibyte
  (let ((wide "\u4e2d\u4e2d"))
    ;; Precision and width count columns.
    (check (equal (format "%.3s|" wide) "\u4e2d|"))
    (check (equal (format "%.4s|" wide) "\u4e2d\u4e2d|"))
    (check (equal (format "%5s|" wide) " \u4e2d\u4e2d|"))
    (check (equal (format "%-6s|" wide) "\u4e2d\u4e2d  |"))
    (check (= (length (format "%-6s|" wide)) 5)))
  ;; Unibyte arguments and format strings in multibyte results become raw bytes.
  (let* ((raw (string-to-unibyte "\377a"))
         (r (format "%s\u00e9" raw)))
    (check (multibyte-string-p r))
    (check (= (length r) 3))
    (check (= (aref r 0) (+ #x3fff00 255))))
  (let ((r (format (string-to-unibyte "\377%s") "\u00e9")))
    (check (multibyte-string-p r))
    (check (equal (append r nil) (list (+ #x3fff00 255) #xe9))))
  (check-not (multibyte-string-p (format "%s-%d" "ab" 1)))
  (check (multibyte-string-p (format "%c" 955)))
  (check (multibyte-string-p (format "%s" (intern "\u00e9"))))
  ;; A multibyte printed text restarts the scan as multibyte.
  (check (equal (format "%d %S %s" 1 "\u00e9" 'x) "1 \"\u00e9\" x")))

(define-test format-no-second-print
  ;; The restart as multibyte reuses the printed text of earlier directives.
  (let* ((calls 0)
         (buf (get-buffer-create "format-test"))
         (print-unreadable-function
          (lambda (_object _escape) (setq calls (1+ calls)) "#<buf>"))
         (r (format "%S %s" buf "\u00e9")))
    (check (equal r "#<buf> \u00e9"))
    (check (= calls 1))
    (setq calls 0)
    (let ((r2 (format "%S %S" buf (intern "\u00e9"))))
      (check (equal r2 "#<buf> \u00e9"))
      (check (= calls 1)))
    (kill-buffer buf)))

(define-test format-message-quotes
  (dolist (row '((curve "\u2018x\u2019" t) (straight "'x'" nil) (grave "`x'" nil)))
    (let* ((text-quoting-style (car row))
           (r (format-message "`%s'" "x")))
      (check (equal (list row r) (list row (nth 1 row))))
      (check (eq (multibyte-string-p r) (nth 2 row)))
      ;; Arguments are never translated, and `format' never translates.
      (check (equal (format-message "%s" "`a'") "`a'"))
      (check (equal (format "`%s'" "x") "`x'"))))
  (let ((text-quoting-style 'curve))
    (check (equal (format-message "it's %d" 3) "it\u2019s 3"))))

(define-test message-batch
  (check (eq (message nil) nil))
  (let ((empty ""))
    (check (eq (message empty) empty)))
  (check (equal (message "%d%%" 5) "5%"))
  (let ((text-quoting-style 'straight))
    (check (equal (message "`%s'" 'x) "'x'")))
  (check (equal (message-or-box "%s" 'ok) "ok"))
  (check (eq (message-box nil) nil))
  (check-not (current-message))
  (check-error wrong-type-argument (message 5)))

(harness-report)

(define-test format-plain-decimals
  ;; Plain %d, %S and number-to-string write fixnums without the C library.
  (dolist (row '((0 "0") (-1 "-1") (9 "9") (10 "10") (-10 "-10") (99 "99") (-99 "-99") (100 "100")
                 (-100 "-100") (101 "101") (999 "999") (1000 "1000") (12345 "12345") (1234567890 "1234567890")
                 (2305843009213693951 "2305843009213693951") (-2305843009213693952 "-2305843009213693952")))
    (let ((n (car row)) (text (cadr row)))
      (check (equal (format "%d" n) text))
      (check (equal (format "%S" n) text))
      (check (equal (format "<%d|%S>" n n) (concat "<" text "|" text ">")))
      (check (equal (number-to-string n) text))
      (check (equal (prin1-to-string n) text))))
  ;; Flags, widths and precisions still take the full path.
  (check (equal (format "%+d|% d|%.3d|%5d|%-3d|%03d" 5 6 7 -8 9 -1) "+5| 6|007|   -8|9  |-01")))
