;;; coding_table_round_trip_test.ol --- unit codecs round trips over every length of internal form  -*- lexical-binding: t -*-

(load (expand-file-name "coding-table.ol" harness-fixtures) nil t)

(define-test unit-codecs-round-trip-every-length-of-form
  ;; Characters of one, two, three and four bytes in the internal form,
  ;; mixed, through UTF-16 and back: the writing of each form of every length.
  (let ((chars (list ?a ?~ #x80 ?é #x7ff #x800 ?漢 #xd7ff #xe000 #xfffd #xffff #x10000 ?😀 #x10ffff)))
    (dolist (length '(1 15 16 17 33 400))
      (let ((text (ct-text chars length)))
        (dolist (coding '(utf-16le utf-16be))
          (check (equal (decode-coding-string (encode-coding-string text coding) coding) text)))))))

;;; coding_table_round_trip_test.ol ends here
