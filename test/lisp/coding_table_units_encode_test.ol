;;; coding_table_units_encode_test.ol --- the pair and unit encoders against the general steps  -*- lexical-binding: t -*-

(load (expand-file-name "coding-table.ol" harness-fixtures) nil t)

(define-test pair-and-unit-encoding-takes-the-general-steps
  (let ((chars (append (append "亜あ漾ｱ一丁七万丈龜αβΩé€" nil) (list ?😀 #x3fff81 #x3fffa0 #x1f600 #x10ffff #x110000 #x200000))))
    (dolist (coding '(shift_jis big5 utf-16le utf-16be))
      (dolist (length '(1 16 17 100))
        (check (ct-encode-alike (ct-text chars length) (if (= length 100) 10 1) coding))))))

;;; coding_table_units_encode_test.ol ends here
