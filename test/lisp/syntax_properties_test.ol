;;; syntax_properties_test.ol --- syntax-table text properties and the property-setting hook  -*- lexical-binding: t -*-

(load (concat harness-fixtures "syntax-helpers.ol") nil t)

(defun syntax-test-words (text prop-start prop-end value lookup count)
  "Point after `forward-word' COUNT in TEXT whose PROP-START..PROP-END has
`syntax-table' VALUE, with `parse-sexp-lookup-properties' LOOKUP."
  (syntax-test-in-buffer text
    (lambda ()
      (put-text-property prop-start prop-end 'syntax-table value)
      (setq syntax-propertize--done (point-max))
      (if (< count 0) (goto-char (point-max)))
      (let ((parse-sexp-lookup-properties lookup))
        (forward-word count)
        (point)))))

(define-test syntax-table-properties
  (let ((o-punct (copy-syntax-table)))
    (modify-syntax-entry ?o "." o-punct)
    ;; Each row: text, property span and value, lookup, count, point reached
    ;; (backward counts start at the end).
    (dolist (row '(("foo bar baz" 5 8 (1) t 2 12)
                   ("foo bar baz" 5 8 (1) nil 2 8)
                   ("foo bar baz" 5 8 (1) t -2 1)
                   ("foo bar baz" 5 8 (1) nil -1 9)
                   ("foo foo x" 1 4 o-punct t 2 8)
                   ("foo foo x" 1 4 o-punct nil 2 8)
                   ("foo foo x" 1 4 o-punct t 1 2)
                   ("foo foo x" 1 4 o-punct t -3 1)
                   ("fo foo x" 1 3 o-punct t -3 1)
                   ("foo foo x" 1 4 foo t 1 4)
                   ("foo foo x" 1 4 42 t 1 4)
                   ;; Just outside the stretch the buffer's table holds.
                   ("abxcd" 3 4 (1) t 1 3)
                   ("abxcd" 3 4 (1) t -1 4)))
      (if (eq (nth 3 row) 'o-punct) (setq row (append (list (car row) (nth 1 row) (nth 2 row) o-punct) (nthcdr 4 row))))
      (check (equal (apply #'syntax-test-words (syntax-test-all-but-last row)) (nth 6 row)))))
  ;; skip-syntax sees the same override, backward too.
  (syntax-test-in-buffer "abcdef"
    (lambda ()
      (put-text-property 3 5 'syntax-table '(1))
      (setq syntax-propertize--done (point-max))
      (let ((parse-sexp-lookup-properties t))
        (check (eq (skip-syntax-forward "w") 2))
        (goto-char (point-max))
        (check (eq (skip-syntax-backward "w") -2))
        (check (eq (skip-syntax-backward ".") -2)))
      (goto-char (point-min))
      (check (eq (skip-syntax-forward "w") 6))))
  ;; char-syntax never looks at properties.
  (syntax-test-in-buffer "a"
    (lambda ()
      (put-text-property 1 2 'syntax-table '(1))
      (let ((parse-sexp-lookup-properties t))
        (check (eq (char-syntax ?a) ?w))))))

(defvar syntax-test-propertize-calls nil)

(defun syntax-test-with-propertize (hook thunk)
  "Call THUNK with HOOK as `internal--syntax-propertize'."
  (let ((old (symbol-function 'internal--syntax-propertize)))
    (fset 'internal--syntax-propertize hook)
    (unwind-protect (funcall thunk) (fset 'internal--syntax-propertize old))))

(define-test propertize-hook
  ;; The hook gets the next position to be read plus one, once when it
  ;; propertizes to the end.
  (setq syntax-test-propertize-calls nil)
  (syntax-test-with-propertize
   (lambda (pos)
     (setq syntax-test-propertize-calls (cons pos syntax-test-propertize-calls))
     (put-text-property 3 4 'syntax-table '(0))
     (setq syntax-propertize--done (point-max)))
   (lambda ()
     (syntax-test-in-buffer "abcdef"
       (lambda ()
         (setq syntax-propertize--done 1)
         (let ((parse-sexp-lookup-properties t))
           (check (eq (skip-syntax-forward "w") 2)))
         (check (equal syntax-test-propertize-calls '(2)))))))
  ;; Not called when the scan lies below the done position, nor with lookup off.
  (setq syntax-test-propertize-calls nil)
  (syntax-test-with-propertize
   (lambda (pos) (setq syntax-test-propertize-calls (cons pos syntax-test-propertize-calls))
     (setq syntax-propertize--done (point-max)))
   (lambda ()
     (syntax-test-in-buffer "abc def"
       (lambda ()
         (setq syntax-propertize--done 1)
         (forward-word 1)
         (check-not syntax-test-propertize-calls)
         (setq syntax-propertize--done (point-max))
         (let ((parse-sexp-lookup-properties t)) (forward-word 1))
         (check-not syntax-test-propertize-calls)))))
  ;; The hook's two errors.
  (dolist (row (list (list (lambda (_pos) nil) "internal--syntax-propertize did not move syntax-propertize--done")
                    (list (lambda (_pos) (error "hook failed"))
                          "internal--syntax-propertize did not move syntax-propertize--done")
                    (list (lambda (_pos) (goto-char 1) (insert "x") (setq syntax-propertize--done (point-max)))
                          "internal--syntax-propertize modified the buffer!")))
    (syntax-test-with-propertize
     (car row)
     (lambda ()
       (syntax-test-in-buffer "abc"
         (lambda ()
           (setq syntax-propertize--done 1)
           (let ((parse-sexp-lookup-properties t))
             (check (equal (syntax-test-error-data (lambda () (forward-word 1)))
                           (cdr row))))))))))

;;; syntax_properties_test.ol ends here
