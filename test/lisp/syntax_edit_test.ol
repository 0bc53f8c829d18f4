;;; syntax_edit_test.ol --- changing, copying, selecting and describing syntax tables  -*- lexical-binding: t -*-

(load (concat harness-fixtures "syntax-helpers.ol") nil t)

(defun syntax-test-described (value)
  "The text `internal-describe-syntax-value' inserts for VALUE."
  (syntax-test-in-buffer "" (lambda () (internal-describe-syntax-value value) (buffer-string))))

(define-test modify-and-copy
  (let ((table (copy-syntax-table)))
    (check (syntax-table-p table))
    (check (eq (char-table-parent table) (standard-syntax-table)))
    (check-not (char-table-range table nil))
    (check (equal (aref table ?a) (aref (standard-syntax-table) ?a)))
    (check-not (modify-syntax-entry '(?a . ?c) "." table))
    (check (equal (list (aref table ?a) (aref table ?b) (aref table ?c) (aref table ?d)
                        (aref (standard-syntax-table) ?b))
                  '((1) (1) (1) (2) (2))))
    (modify-syntax-entry ?d "(]" table)
    (check (equal (aref table ?d) '(4 . ?\])))
    ;; An entry made nil goes to the parent.
    (aset table ?e nil)
    (syntax-test-in-buffer ""
      (lambda ()
        (check (eq (set-syntax-table table) table))
        (check (eq (syntax-table) table))
        (check (eq (char-syntax ?b) ?.))
        (check (eq (char-syntax ?e) ?w))
        (check (eq (matching-paren ?d) ?\]))))
    ;; Another buffer keeps the standard table.
    (syntax-test-in-buffer "" (lambda () (check (eq (syntax-table) (standard-syntax-table)))))
    (let ((copy (copy-syntax-table table)))
      (check-not (eq copy table))
      (check (equal (aref copy ?b) '(1)))))
  (check-error wrong-type-argument (modify-syntax-entry '(a . ?c) "."))
  (check-error wrong-type-argument (modify-syntax-entry "a" "."))
  (check-error wrong-type-argument (modify-syntax-entry ?a "." (make-char-table 'other)))
  (check-error wrong-type-argument (copy-syntax-table (make-char-table 'other)))
  (check-error wrong-type-argument (set-syntax-table nil))
  (check-not (syntax-table-p (make-char-table 'other)))
  (check-not (syntax-table-p nil)))

(define-test describe-syntax-value
  ;; Each row: an entry and the text that describes it.
  ;; Flag bits from 16 on: 14745611 is comment with 1, b, n and c; 786444
  ;; endcomment with 3 and 4; 1048578 word with p.
  (dolist (row '((nil "default")
                 ((1) ". \twhich means: punctuation")
                 ((4 . 41) "()\twhich means: open, matches )")
                 ((15) "| \twhich means: string fence")
                 ((14745611)
                  "< 1bcn\twhich means: comment,\n\t  is the first character of a comment-start sequence (comment style b) (comment style c) (nestable)")
                 ((786444)
                  "> 34\twhich means: endcomment,\n\t  is the first character of a comment-end sequence,\n\t  is the second character of a comment-end sequence")
                 ((1048578)
                  "w p\twhich means: word,\n\t  is a prefix character for `backward-prefix-chars'")
                 ((1 . a) "invalid") ((16) "invalid") (5 "invalid") ((a) "invalid")))
    (check (equal (syntax-test-described (car row)) (car (cdr row)))))
  (check (equal (syntax-test-described (make-char-table 'other)) "deeper char-table ..."))
  (let ((cell (list 1)))
    (check (eq (syntax-test-in-buffer "" (lambda () (internal-describe-syntax-value cell))) cell))))

;;; syntax_edit_test.ol ends here
