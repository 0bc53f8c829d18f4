;;; coding_charset_units_test.ol --- the charset-list and two-byte codecs meeting a unit again  -*- lexical-binding: t -*-

(load (expand-file-name "coding-charsets.ol" harness-fixtures) nil t)

(define-test two-byte-repeated-units-match-fresh-calls
  (ccs-check-repeated-units '(ccs-mixed shift_jis-unix big5-unix)))

;;; coding_charset_units_test.ol ends here
