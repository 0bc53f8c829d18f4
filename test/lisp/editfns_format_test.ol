;;; editfns_format_test.ol --- format, format-message and message  -*- lexical-binding: t -*-

(defun editfns-format-test--rows (rows)
  "Check each (FORMAT ARGS... EXPECTED) of ROWS against `format'."
  (dolist (row rows)
    (let ((args (reverse (cdr (reverse row))))
          (want (car (reverse row))))
      (check (equal (list args (apply #'format args)) (list args want))))))

(define-test format-directives
  (let ((big (expt 2 70)))
    (editfns-format-test--rows
     `(;; Strings, symbols and printed objects.
       ("%s" foo "foo") ("%S" "a" "\"a\"") ("%s" 1.5 "1.5") ("%s" (1 "b") "(1 b)")
       ("%S" (1 "b") "(1 \"b\")") ("%s" nil "nil") ("%S" a\ b "a\\ b")
       ("%.2s" "abcdef" "ab") ("%.0s" "abc" "") ("%5s|" "ab" "   ab|") ("%-5s|" "ab" "ab   |")
       ("%05s" "ab" "   ab") ("%+#s" "ab" "ab") ("%.2S" "abc" "\"a")
       ;; Field numbers and the next-argument rule.
       ("%2$s %1$s %s" "a" "b" "b a b") ("%1$s%1$s" "x" "xx") ("%0$s|" "%0$s||")
       ("%2$d %d" 1 2 3 "2 3")
       ;; Decimal integers: flags, width, precision.
       ("%05d" 42 "00042") ("%-5d|" 42 "42   |") ("%+d" 5 "+5") ("% d" 5 " 5") ("%+ d" 5 "+5")
       ("%.3d" 5 "005") ("%05.3d" 5 "  005") ("%-05d|" 7 "7    |") ("%#d" 7 "7") ("%i" -3 "-3")
       ("%05d" -42 "-0042") ("%d" ,most-negative-fixnum ,(number-to-string most-negative-fixnum))
       ;; Floats under d: truncated toward zero, precision as leading zeros.
       ("%d" -2.7 "-2") ("%d" -0.3 "0") ("%.3d" 5.9 "005") ("%+d" 2.5 "+2") ("%5d" 1e3 " 1000")
       ;; Octal and hexadecimal: the sign written by hand.
       ("%x" -255 "-ff") ("%X" 255 "FF") ("%+x" 255 "+ff") ("% x" 255 " ff") ("%#x" 255 "0xff")
       ("%#X" 255 "0XFF") ("%#o" 8 "010") ("%o" -8 "-10") ("%#x" 0 "0") ("%08x" -255 "-00000ff")
       ("%#08x" 255 "0x0000ff") ("%.4x" 255 "00ff") ("%#6o" 8 "   010")
       ("%x" -0.5 "0") ("%x" -1.0 "-1") ("%x" 255.9 "ff") ("%x" 1e30 "c9f2c9cd04675000000000000")
       ;; Bignums.
       ("%d" ,big "1180591620717411303424") ("%#X" ,big "0X400000000000000000")
       ("%#x" ,(- big) "-0x400000000000000000") ("%+d" ,big "+1180591620717411303424")
       ("%030d" ,(- big) "-00000001180591620717411303424")
       ("%.25d" ,big "0001180591620717411303424") ("%.25d" ,(- big) "-0001180591620717411303424")
       ("%o" ,big "200000000000000000000000") ("%#o" ,big "0200000000000000000000000")
       ("% 25d" ,big "   1180591620717411303424") ("%-24d|" ,big "1180591620717411303424  |")
       ;; Floats.
       ("%.3f" 1.5 "1.500") ("%e" 1.0 "1.000000e+00") ("%g" 0.0001 "0.0001") ("%#g" 1.0 "1.00000")
       ("%010f" 1.0e+INF "       inf") ("%-6f|" -1.0e+INF "-inf  |") ("%+06.1f" 2.0 "+002.0")
       ("%f" 0.0e+NaN "nan") ("%05g" 1.0e+INF "  inf")
       ;; Integers under e, f and g: exact beyond the double's precision.
       ("%.0f" 9007199254740993 "9007199254740993") ("%.0f" ,(1- (expt 2 64)) "18446744073709551615")
       ("%.0f" ,(expt 10 30) "1000000000000000019884624838656") ("%.1e" 12345 "1.2e+04")
       ;; Characters.
       ("%c" ?a "a") ("%.0c" ?a "") ("%03c" ?a "  a") ("%-3c|" ?a "a  |") ("%c" 955 "\u03bb")
       ;; Percent signs.
       ("%%" "%") ("100%%" "100%") ("%5%" "%") ("%d%%" 5 "5%")))))

(define-test format-excess-precision
  ;; Past the 16382 digits sprintf is given, zeros are added by hand.
  (let ((f (format "%.20000f" 1.0)))
    (check (= (length f) 20002))
    (check (equal (substring f 0 3) "1.0"))
    (check (equal f (concat "1." (make-string 20000 ?0)))))
  (let ((e (format "%.20000e" 1.0)))
    (check (= (length e) 20006))
    (check (equal (substring e -5) "0e+00")))
  (check (equal (format "%.20000g" 1.0) "1"))
  (check (equal (format "%#.20000g" 1.0) (concat "1." (make-string 19999 ?0))))
  (let ((d (format "%.20000d" 7)))
    (check (= (length d) 20000))
    (check (equal (substring d -2) "07")))
  (check (equal (format "%.20000d" -7) (concat "-" (make-string 19999 ?0) "7")))
  (check (equal (format "%.20000f" 1.0e+INF) "inf")))

(define-test format-binary-as-unsigned
  (let ((binary-as-unsigned t))
    (check (equal (format "%x" -255) "3fffffffffffff01"))
    (check (equal (format "%x %o" -1 -1) "3fffffffffffffff 377777777777777777777"))
    (check (equal (format "%+x" -1) "+3fffffffffffffff"))
    (check (equal (format "%x" 255) "ff"))
    ;; Bignums keep their sign.
    (check (equal (format "%x" (- (expt 2 70))) "-400000000000000000")))
  (check (equal (format "%x" -1) "-1")))

(define-test format-identity
  (let ((plain "abc") (arg "xyz"))
    (check (eq (format plain) plain))
    (check (eq (format "%s" arg) arg))
    (check-not (eq (format "x%s" arg) arg))
    (check (equal (format "x%s" arg) "xxyz"))
    (check (equal (format "%S" 'foo) "foo"))
    ;; A format with properties is never passed through.
    (let ((f (propertize "%s" 'face 'bold)))
      (check-not (eq (format f arg) arg))
      (check (eq (get-text-property 0 'face (format f arg)) 'bold)))
    ;; Neither is a format whose %% changes it.
    (check (equal (format "a%%") "a%"))))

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

(define-test format-properties
  ;; A property over a directive covers its whole output, padding included.
  (let ((r (format (propertize "%5d" 'face 'bold) 42)))
    (check (equal r "   42"))
    (check (equal (text-properties-at 0 r) '(face bold)))
    (check (= (next-single-property-change 0 'face r 5) 5)))
  ;; A property after a directive stays on that text.
  (let* ((f (concat "%s" (propertize "ab" 'p 1) "c"))
         (r (format f "xyz")))
    (check (equal r "xyzabc"))
    (check-not (get-text-property 2 'p r))
    (check (eql (get-text-property 3 'p r) 1))
    (check (eql (get-text-property 4 'p r) 1))
    (check-not (get-text-property 5 'p r)))
  ;; Over part of the plain text and a later directive.
  (let* ((f (concat "a" (propertize "b%sc" 'p 2) "d"))
         (r (format f "XYZ")))
    (check (equal r "abXYZcd"))
    (check (equal (list (get-text-property 0 'p r) (get-text-property 1 'p r)
                        (get-text-property 4 'p r) (get-text-property 5 'p r)
                        (get-text-property 6 'p r))
                  '(nil 2 2 2 nil))))
  ;; Argument properties stretched over right padding, cut by precision.
  (let ((r (format "%-6s|" (propertize "ab" 'face 'bold))))
    (check (equal r "ab    |"))
    (check (eq (get-text-property 5 'face r) 'bold))
    (check-not (get-text-property 6 'face r)))
  (let ((r (format "<%.2s>" (propertize "abcd" 'face 'bold))))
    (check (equal r "<ab>"))
    (check (eq (get-text-property 2 'face r) 'bold))
    (check-not (get-text-property 3 'face r)))
  ;; Left padding without format properties stays plain.
  (let ((r (format "%4s" (propertize "ab" 'face 'bold))))
    (check-not (get-text-property 1 'face r))
    (check (eq (get-text-property 2 'face r) 'bold)))
  ;; A partial property of the argument keeps its place.
  (let* ((a (concat "x" (propertize "y" 'p 3)))
         (r (format "%s-%s" "q" a)))
    (check (equal r "q-xy"))
    (check-not (get-text-property 2 'p r))
    (check (eql (get-text-property 3 'p r) 3))))

(define-test format-errors
  (dolist (row `((wrong-type-argument (format 1))
                 (wrong-type-argument (format nil))
                 (error (format "abc%"))
                 (error (format "%-5"))
                 (error (format "%s"))
                 (error (format "%s %s" 1))
                 (error (format "%3$s" 1 2))
                 (error (format "%q" 1))
                 (error (format "%d" "1"))
                 (error (format "%d" 'a))
                 (error (format "%x" nil))
                 (error (format "%c" 1.0))
                 (error (format "%c" ,(expt 2 70)))
                 (error (format "%e" "x"))
                 (wrong-type-argument (format "%c" -1))
                 (wrong-type-argument (format "%c" ,(1+ (max-char))))
                 (overflow-error (format "%x" 1.0e+INF))
                 (overflow-error (format "%X" -1.0e+INF))
                 (overflow-error (format "%o" 0.0e+NaN))
                 (error (format "%2305843009213693952d" 1))
                 (error (format "%.2305843009213693952d" 1))
                 (error (format "%2305843009213693951s" "a"))
                 (error (format "%99999999999999999999999d" 1))))
    (let ((err (condition-case e (eval (nth 1 row) t) (error e))))
      (check (equal (list row (car-safe err)) (list row (car row))))))
  ;; The messages.
  (dolist (row '(((format "abc%") "Format string ends in middle of format specifier")
                 ((format "%s") "Not enough arguments for format string")
                 ((format "%q" 1) "Invalid format operation %q")
                 ((format "%\u00e9" 1) "Invalid format operation %\u00e9")
                 ((format "%d" "s") "Format specifier doesn\u2019t match argument type")
                 ((format "%2305843009213693952d" 1) "Maximum string size exceeded")))
    (let ((err (condition-case e (let ((text-quoting-style 'curve)) (eval (car row) t)) (error e))))
      (check (equal (list row (nth 1 err)) (list row (nth 1 row))))))
  (let ((err (condition-case e (format (string-to-unibyte "%\351") 1) (error e))))
    (check (equal (nth 1 err) "Invalid format operation char #o351"))))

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
