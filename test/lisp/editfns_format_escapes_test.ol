;;; editfns_format_escapes_test.ol --- format's %S beside the printer, under the escape settings  -*- lexical-binding: t -*-

;; %S writes strings, symbols and fixnums itself when their printed form is
;; the plain one: under the defaults and the print variables that change how
;; characters are written it must still agree with the printer.
(load (expand-file-name "format-printer.ol" harness-fixtures) nil t)

(define-test percent-s-agrees-with-the-printer-escaping
  (check (equal (editfns-format-test--printer-disagreements
                 '(nil (print-escape-newlines t) (print-escape-control-characters t) (print-escape-multibyte t)
                       (print-escape-nonascii t) (print-integers-as-characters t) (print-charset-text-property t)
                       (print-escape-newlines t print-escape-control-characters t)))
                nil)))

;;; editfns_format_escapes_test.ol ends here
