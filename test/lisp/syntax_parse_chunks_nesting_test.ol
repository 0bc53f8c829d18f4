;;; syntax_parse_chunks_nesting_test.ol --- parses continued in chunks agree with one parse: nesting  -*- lexical-binding: t -*-

(load (concat harness-fixtures "syntax-chunk-helpers.ol") nil t)

(define-test chunked-parse-equals-one-parse-nesting
  ;; As for the comment tables, under nestable comments, fences and escapes.
  (check (eq (scan-test-chunk-cases (list scan-test-braces
                                          '((?! . "!") (?| . "|") (?/ . ". 14n") (?* . ". 23") (?\\ . "\\")))
                                    8 40)
             0)))

;;; syntax_parse_chunks_nesting_test.ol ends here
