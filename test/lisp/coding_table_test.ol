;;; coding_table_test.ol --- the one-byte decoding loop and the remembered pairs against the general steps  -*- lexical-binding: t -*-

(load (expand-file-name "coding-table.ol" harness-fixtures) nil t)

(define-test one-byte-decoding-takes-the-general-steps
  ;; Enough bytes that the decoder's blocks end inside the text, each byte
  ;; decoded in every block; CR LF pairs for the -dos variants.
  (let ((bytes (concat (ct-shuffled-bytes 80) "a\r\nb\r")))
    (dolist (coding ct-one-byte-codings)
      (dolist (variant (list coding (intern (concat (symbol-name coding) "-dos"))))
        (check (ct-decode-alike bytes variant))))
    ;; Runs that change every other byte, so that their annotations fill the
    ;; decoder's blocks, and invalid bytes that a block's end leaves out of
    ;; the run; CR LF pairs for the -dos variant.
    (let ((runs (apply #'concat (make-list 8000 "a\256\322\322\r\n"))))
      (dolist (coding '(ct-two-greek ct-two-greek-dos))
        (check (ct-decode-alike runs coding))))
    ;; Short texts, where the block is the text.
    (dolist (coding '(iso-latin-1 windows-1252 koi8-r))
      (dolist (bytes (list "" "a" "\351" "\r" "a\r" (ct-shuffled-bytes 1)))
        (check (ct-decode-alike bytes coding))))))

(define-test remembered-pairs-decode-as-the-general-step
  ;; A long source remembers each unit the general step decodes and takes
  ;; it again without that step: a known first byte before a bad second
  ;; byte, before the end, and a pair cut by the end must still come out as
  ;; the general step has them; a Roman charset that is not ASCII gives
  ;; runs (and charset properties) to one-byte units too.
  (let* ((known (concat "\210\237\223\372\261\337a\\~\241\100\244\100\371\376\360\237\374\374"
                        "\240\200\375\377\r\n\001\r"))
         (traps (list "\210\020" "\210\177" "\210\375" "\241\077" "\241\177" "\244\r\n" "\360\100"))
         (body (apply #'concat (make-list 400 known))))
    (dolist (coding '(shift_jis shift_jis-dos big5 big5-dos ct-sjis-roman ct-sjis-roman-dos))
      (dolist (trap traps)
        (dolist (tail '("" "\210" "\241" "\r"))
          (check (ct-decode-alike (concat body trap body trap tail) coding))))
      ;; The same pairs with no run of known ones before them.
      (check (ct-decode-alike (concat (apply #'concat traps) body) coding)))))

;;; coding_table_test.ol ends here
