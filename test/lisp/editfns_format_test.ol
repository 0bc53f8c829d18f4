;;; editfns_format_test.ol --- format, format-message and message  -*- lexical-binding: t -*-

;; The tables are walked by functions without macros: under collection
;; stress a check expanded per row would cost more than the rows.
(defun editfns-format-test--mismatches (rows)
  "The rows (FORMAT ARGS... EXPECTED) of ROWS that `format' does not give, each with what it gave."
  (let ((bad nil))
    (while rows
      (let* ((row (car rows))
             (args (reverse (cdr (reverse row))))
             (got (condition-case err (apply #'format args) (error err))))
        (if (not (equal got (car (reverse row)))) (setq bad (cons (list row got) bad))))
      (setq rows (cdr rows)))
    bad))

(defun editfns-format-test--wrong-errors (rows)
  "The rows (SYMBOL FORM) of ROWS whose FORM does not signal SYMBOL, each with what it gave."
  (let ((bad nil))
    (while rows
      (let* ((row (car rows))
             (got (condition-case err (list 'value (eval (nth 1 row) t)) (error err))))
        (if (not (eq (car got) (car row))) (setq bad (cons (list row got) bad))))
      (setq rows (cdr rows)))
    bad))

(defun editfns-format-test--wrong-messages (rows)
  "The rows (FORM MESSAGE) of ROWS whose FORM does not signal an error with MESSAGE."
  (let ((bad nil))
    (while rows
      (let* ((row (car rows))
             (got (condition-case err (list 'value (eval (car row) t)) (error err))))
        (if (not (equal (nth 1 got) (nth 1 row))) (setq bad (cons (list row got) bad))))
      (setq rows (cdr rows)))
    bad))

(define-test format-directives
  ;; 2^70 is 1180591620717411303424.
  (check-not
   (editfns-format-test--mismatches
     '(;; Strings, symbols and printed objects.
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
       ("%05d" -42 "-0042") ("%d" -2305843009213693952 "-2305843009213693952")
       ;; Floats under d: truncated toward zero, precision as leading zeros.
       ("%d" -2.7 "-2") ("%d" -0.3 "0") ("%.3d" 5.9 "005") ("%+d" 2.5 "+2") ("%5d" 1e3 " 1000")
       ;; Octal and hexadecimal: the sign written by hand.
       ("%x" -255 "-ff") ("%X" 255 "FF") ("%+x" 255 "+ff") ("% x" 255 " ff") ("%#x" 255 "0xff")
       ("%#X" 255 "0XFF") ("%#o" 8 "010") ("%o" -8 "-10") ("%#x" 0 "0") ("%08x" -255 "-00000ff")
       ("%#08x" 255 "0x0000ff") ("%.4x" 255 "00ff") ("%#6o" 8 "   010")
       ("%x" -0.5 "0") ("%x" -1.0 "-1") ("%x" 255.9 "ff") ("%x" 1e30 "c9f2c9cd04675000000000000")
       ;; Bignums.
       ("%d" 1180591620717411303424 "1180591620717411303424") ("%#X" 1180591620717411303424 "0X400000000000000000")
       ("%#x" -1180591620717411303424 "-0x400000000000000000") ("%+d" 1180591620717411303424 "+1180591620717411303424")
       ("%030d" -1180591620717411303424 "-00000001180591620717411303424")
       ("%.25d" 1180591620717411303424 "0001180591620717411303424") ("%.25d" -1180591620717411303424 "-0001180591620717411303424")
       ("%o" 1180591620717411303424 "200000000000000000000000") ("%#o" 1180591620717411303424 "0200000000000000000000000")
       ("% 25d" 1180591620717411303424 "   1180591620717411303424") ("%-24d|" 1180591620717411303424 "1180591620717411303424  |")
       ;; Floats.
       ("%.3f" 1.5 "1.500") ("%e" 1.0 "1.000000e+00") ("%g" 0.0001 "0.0001") ("%#g" 1.0 "1.00000")
       ("%010f" 1.0e+INF "       inf") ("%-6f|" -1.0e+INF "-inf  |") ("%+06.1f" 2.0 "+002.0")
       ("%f" 0.0e+NaN "nan") ("%05g" 1.0e+INF "  inf")
       ;; Integers under e, f and g: exact beyond the double's precision.
       ("%.0f" 9007199254740993 "9007199254740993") ("%.0f" 18446744073709551615 "18446744073709551615")
       ("%.0f" 1000000000000000000000000000000 "1000000000000000019884624838656") ("%.1e" 12345 "1.2e+04")
       ;; Characters.
       ("%c" ?a "a") ("%.0c" ?a "") ("%03c" ?a "  a") ("%-3c|" ?a "a  |") ("%c" 955 "\u03bb")
       ;; Percent signs.
       ("%%" "%") ("100%%" "100%") ("%5%" "%") ("%d%%" 5 "5%")))))

(define-test format-long-formats
  ;; Formats whose spec table is too big for the stack: converted arguments
  ;; kept across the restart as multibyte, field numbers, properties.
  (check-not
   (editfns-format-test--mismatches
     '(("%S and %S, then %s and %d; the rest of this line is plain text padding." (1 2) [a b] "é" 42
        "(1 2) and [a b], then é and 42; the rest of this line is plain text padding.")
       ("%2$s %1$s %2$s; and a long tail so that the table no longer fits the stack" "a" "b"
        "b a b; and a long tail so that the table no longer fits the stack")
       ("%-6s|%5d|%x|%c; and a long tail so that the table no longer fits the stack" "ab" 7 255 ?z
        "ab    |    7|ff|z; and a long tail so that the table no longer fits the stack"))))
  (let ((s (format (concat (propertize "%s" 'face 'bold) " and a long tail so that the table is on the heap")
                   (propertize "xyz" 'k 1))))
    (check (equal (list (get-text-property 0 'face s) (get-text-property 2 'k s) (get-text-property 4 'face s))
                  '(bold 1 nil)))))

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

(define-test format-errors
  (check-not
   (editfns-format-test--wrong-errors
    '((wrong-type-argument (format 1))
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
                 (error (format "%c" 1180591620717411303424))
                 (error (format "%e" "x"))
                 (wrong-type-argument (format "%c" -1))
                 (wrong-type-argument (format "%c" 4194304))
                 (overflow-error (format "%x" 1.0e+INF))
                 (overflow-error (format "%X" -1.0e+INF))
                 (overflow-error (format "%o" 0.0e+NaN))
                 (error (format "%2305843009213693952d" 1))
                 (error (format "%.2305843009213693952d" 1))
                 (error (format "%2305843009213693951s" "a"))
                 (error (format "%99999999999999999999999d" 1))
                 (error (message "%s"))
                 (wrong-type-argument (format-message 'a)))))
  ;; The messages.
  (let ((text-quoting-style 'curve))
    (check-not
     (editfns-format-test--wrong-messages
      '(((format "abc%") "Format string ends in middle of format specifier")
        ((format "%s") "Not enough arguments for format string")
        ((format "%q" 1) "Invalid format operation %q")
        ((format "%\u00e9" 1) "Invalid format operation %\u00e9")
        ((format "%d" "s") "Format specifier doesn\u2019t match argument type")
        ((format "%2305843009213693952d" 1) "Maximum string size exceeded")))))
  (let ((err (condition-case e (format (string-to-unibyte "%\351") 1) (error e))))
    (check (equal (nth 1 err) "Invalid format operation char #o351"))))

;; A format with text properties always takes the general path: with its
;; property taken off the result, it must give what the same format without
;; properties gives, character for character, properties and multibyteness
;; (but a lone directive's result is its converted argument, as printed).
(defun editfns-format-test--path-disagreements (formats args &optional lists)
  "Rows (FORMAT ARGS PLAIN GENERAL) where FORMAT of ARG, ARG (each of ARGS),
or of each list of LISTS, differs from the same FORMAT with a property."
  (let ((bad nil))
    (dolist (f formats)
      (dolist (arg (append (mapcar (lambda (a) (list a a)) args) lists))
        (let* ((plain (condition-case err (apply #'format f arg) (error err)))
               (general (condition-case err
                            (let ((s (apply #'format (propertize f 'editfns-test t) arg)))
                              (remove-text-properties 0 (length s) '(editfns-test nil) s)
                              s)
                          (error err))))
          (unless (and (equal-including-properties plain general)
                       (or (= (length f) 2) (eq (multibyte-string-p plain) (multibyte-string-p general))))
            (setq bad (cons (list f arg plain general) bad))))))
    bad))

(define-test format-one-pass-agrees-with-the-general-path
  (let ((formats '("%d %s %S" "%s|%S" "%%%s%%" "<%S>" "%S" "%s%s" "%d" "%d%%" "x%s" "%s %d"
                   "%s\u00e9" "%S %c"))
        (args (list 0 -7 most-positive-fixnum most-negative-fixnum (1+ most-positive-fixnum) 1.5 nil t 'sym
                    'a\ b (intern "\u00e9t\u00e9") :kw "" "plain" "q\"uote" "back\\slash" "nl\nx" "ctl\C-a"
                    "del\d" "\u00e9\u20ac" "\351" (string-to-multibyte "\351") (unibyte-string 200 65)
                    (propertize "props" 'face 'bold) '(1 "b") [x] ?a)))
    (check-not (editfns-format-test--path-disagreements formats args))
    ;; Unibyte text beside multibyte text in one result.
    (check-not (editfns-format-test--path-disagreements
                '("%s %s" "%S %s" "%s%S") nil
                (list (list "\u00e9" "\351") (list "\351" "\u00e9") (list "\u00e9" (unibyte-string 65 200))
                      (list (string-to-multibyte "\351") "x") (list "\u20ac" 'sym) (list "\u00e9" 12))))
    ;; Under print settings that change fixnums and strings.
    (let ((print-integers-as-characters t))
      (check-not (editfns-format-test--path-disagreements formats (list 65 10 -1 "s"))))
    (let ((print-escape-newlines t) (print-escape-control-characters t))
      (check-not (editfns-format-test--path-disagreements formats (list "nl\nx" "ctl\C-a" "tab\tx" 7))))
    ;; Results too long for the one pass, and errors, as the general path gives them.
    (let ((long (make-string 3000 ?x)))
      (check-not (editfns-format-test--path-disagreements '("%s!" "%S!" "%d %s") (list long (concat long "\u00e9")))))
    ;; A directive that meets the end of the one pass's buffer.
    (let ((pad (make-string 1000 ?-)))
      (check-not (editfns-format-test--path-disagreements
                  (list (concat pad "%S") (concat pad "%d %S") (concat pad "%s%%") (concat pad "%S%S"))
                  (list 7 -123456789 most-negative-fixnum 'sym "str" "q\"q" "\u00e9t\u00e9" (make-string 30 ?z)))))
    (check-not (editfns-format-test--path-disagreements '("%" "abc%" "%s %s %s" "%q" "%d") (list "x" 1.5)))))

(harness-report)
