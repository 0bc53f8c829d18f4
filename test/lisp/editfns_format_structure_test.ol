;;; editfns_format_structure_test.ol --- format's %S beside the printer, under the structure settings  -*- lexical-binding: t -*-

;; %S writes strings, symbols and fixnums itself when their printed form is
;; the plain one: under the print variables that change how symbols, shared
;; structure, depth and floats are written it must still agree with the printer.
(load (expand-file-name "format-printer.ol" harness-fixtures) nil t)

(define-test percent-s-agrees-with-the-printer-structure
  (check (equal (editfns-format-test--printer-disagreements
                 '((print-quoted nil) (print-gensym t) (print-circle t) (print-symbols-bare t)
                   (print-length 1) (print-level 1) (float-output-format "%.3g")
                   (print-gensym t print-circle t)))
                nil)))

;;; editfns_format_structure_test.ol ends here
