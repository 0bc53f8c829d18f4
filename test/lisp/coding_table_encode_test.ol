;;; coding_table_encode_test.ol --- the one-byte encoding tables against the general steps  -*- lexical-binding: t -*-

(load (expand-file-name "coding-table.ol" harness-fixtures) nil t)

(define-test one-byte-encoding-takes-the-general-steps
  (dolist (coding ct-one-byte-codings)
    (let ((chars (ct-repertoire coding)))
      (dolist (length '(0 1 15 16 17 100))
        (check (ct-encode-alike (ct-text chars length) (if (= length 100) 10 1) coding))))))

;;; coding_table_encode_test.ol ends here
