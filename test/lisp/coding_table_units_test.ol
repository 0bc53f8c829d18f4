;;; coding_table_units_test.ol --- the pair and unit decoding loops against the general steps  -*- lexical-binding: t -*-

(load (expand-file-name "coding-table.ol" harness-fixtures) nil t)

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

;;; coding_table_units_test.ol ends here
