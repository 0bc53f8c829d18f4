;;; treesit_test.ol --- the tree-sitter binding's one primitive  -*- lexical-binding: t -*-

(define-test treesit-available-p
  (check (subrp (symbol-function 'treesit-available-p)))
  (check-not (treesit-available-p)))

;;; treesit_test.ol ends here
