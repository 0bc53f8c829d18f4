;;; syntax_parse_chunks_test.ol --- parses continued in chunks agree with one parse: comments  -*- lexical-binding: t -*-

(load (concat harness-fixtures "syntax-chunk-helpers.ol") nil t)

(define-test chunked-parse-equals-one-parse
  ;; Random texts under the plain table and the comment tables, parsed in
  ;; random chunks each continued from the last state, end in the state of
  ;; one parse (elements 2 and 6 aside).
  (check (eq (scan-test-chunk-cases (list nil scan-test-block scan-test-line) 7 40) 0)))

;;; syntax_parse_chunks_test.ol ends here
