;;; search_test.ol --- buffer searches and the search commands  -*- lexical-binding: t -*-

(load (concat harness-fixtures "syntax-helpers.ol") nil t)

(defun search-test-run (text start fold form)
  "Evaluate FORM in a buffer holding TEXT with point at START and
`case-fold-search' FOLD: (VALUE POINT MATCH-DATA), or (error DATA POINT)."
  (syntax-test-in-buffer
   text
   (lambda ()
     (goto-char start)
     (setq case-fold-search fold)
     (set-match-data nil)
     (condition-case err
         (let ((value (eval form t)))
           (list value (point) (delq (current-buffer) (match-data t))))
       (error (list 'error err (point)))))))

(define-test search-commands
  ;; Each row: point, case folding, form, then (value point match-data) or (error DATA point).
  (let ((text "abc ABC abc"))
    (dolist (row '((1 t (search-forward "abc") (4 4 (1 4)))
                   (2 t (search-forward "abc") (8 8 (5 8)))
                   (2 nil (search-forward "abc") (12 12 (9 12)))
                   (1 nil (search-forward "ABC") (8 8 (5 8)))
                   (1 t (search-forward "abc" nil nil 3) (12 12 (9 12)))
                   (12 t (search-forward "abc" nil nil -2) (5 5 (5 8)))
                   (12 t (search-backward "abc") (9 9 (9 12)))
                   ;; A backward match may end at the starting point, never after it.
                   (11 t (search-backward "abc") (5 5 (5 8)))
                   (8 t (search-backward "abc") (5 5 (5 8)))
                   (12 t (re-search-backward "b.*") (10 10 (10 12)))
                   (11 t (re-search-backward "b.*") (10 10 (10 11)))
                   (1 t (re-search-forward "\\(b\\)\\(x\\)?c" nil nil 2) (8 8 (6 8 6 7)))
                   ;; COUNT 0 records an empty match at point.
                   (3 t (re-search-forward "zzz" nil nil 0) (3 3 (3 3)))
                   (3 t (search-forward "zzz" nil nil 0) (3 3 (3 3)))
                   (3 t (search-forward "") (3 3 (3 3)))
                   ;; BOUND and NOERROR.
                   (2 t (search-forward "abc" 7) (error (search-failed "abc") 2))
                   (2 t (search-forward "abc" 8) (8 8 (5 8)))
                   (2 t (search-forward "abc" 7 t) (nil 2 nil))
                   (2 t (search-forward "abc" 7 'move) (nil 7 nil))
                   (2 nil (re-search-forward "Z" nil 'move) (nil 12 nil))
                   (10 t (re-search-backward "abc" 6 'move) (nil 6 nil))
                   (10 t (re-search-backward "abc" 5) (5 5 (5 8)))
                   (10 t (search-forward "abc" 100 t) (nil 10 nil))
                   (8 t (search-forward "abc" 100 t) (12 12 (9 12)))
                   (10 t (search-backward "abc" -5) (5 5 (5 8)))
                   (5 t (search-forward "abc" 3) (error (error "Invalid search bound (wrong side of point)") 5))
                   (5 t (search-backward "abc" 7) (error (error "Invalid search bound (wrong side of point)") 5))
                   (5 t (re-search-forward "abc" nil nil 1.0) (error (wrong-type-argument fixnump 1.0) 5))
                   (5 t (re-search-forward 'abc) (error (wrong-type-argument stringp abc) 5))
                   (1 t (re-search-forward "\\(") (error (invalid-regexp "Unmatched ( or \\(") 1))
                   (1 t (posix-search-forward "a\\|abc") (4 4 (1 4)))
                   (1 t (re-search-forward "a\\|abc") (2 2 (1 2)))
                   (12 t (posix-search-backward "c\\|bc") (11 11 (11 12)))
                   (12 t (posix-search-backward "b\\|bc") (10 10 (10 12)))
                   (12 t (re-search-backward "b\\|bc") (10 10 (10 11)))))
      (let ((seen (search-test-run text (car row) (nth 1 row) (nth 2 row))))
        (check (equal (list (nth 2 row) seen) (list (nth 2 row) (nth 3 row))))))))

(define-test search-failure-signals
  (syntax-test-in-buffer "text"
    (lambda ()
      (check-error search-failed (search-forward "none"))
      (check-error search-failed (re-search-backward "none"))
      (check (equal (get 'user-search-failed 'error-conditions)
                    '(user-search-failed user-error search-failed error)))
      (check (equal (condition-case err (signal 'user-search-failed '("x")) (search-failed (car err)))
                    'user-search-failed))
      (check (equal (error-message-string '(search-failed "none")) "Search failed: \"none\""))
      (check (equal (error-message-string '(invalid-regexp "Premature end of regular expression"))
                    "Invalid regexp: \"Premature end of regular expression\"")))))

(define-test literal-and-regexp-paths-agree
  ;; Trivial patterns take the literal path; a non-nil `search-spaces-regexp'
  ;; sends them to the regexp engine.  Both must find the same matches.
  (let ((text "a.b ab a\\b A.B x{y} a.b"))
    (dolist (pattern '("a\\.b" "ab" "a\\\\b" "x{y}" "A.B" "\\{" "b a"))
      (dolist (fold '(nil t))
        (let ((literal (search-test-run text 1 fold (list 're-search-forward pattern nil t 2)))
              (engine (let ((search-spaces-regexp " "))
                        (search-test-run text 1 fold (list 're-search-forward pattern nil t 2)))))
          (check (equal (list pattern fold literal) (list pattern fold engine))))))
    (check (equal (search-test-run text 1 nil '(re-search-forward "a\\.b")) '(4 4 (1 4))))))

(define-test case-folding-through-the-case-tables
  ;; The buffer's case table decides what folding matches.
  (syntax-test-in-buffer "x \u00c9t\u00c9 \u00e9t\u00e9 y"
    (lambda ()
      (let ((table (copy-sequence (standard-case-table))))
        (set-char-table-extra-slot table 0 nil)
        (set-char-table-extra-slot table 1 nil)
        (set-char-table-extra-slot table 2 nil)
        (aset table ?\u00c9 ?\u00e9)
        (set-case-table table))
      (setq case-fold-search t)
      (dolist (row '((search-forward "\u00e9t\u00e9" 6) (search-forward "\u00c9T\u00c9" 6)
                     (re-search-forward "\u00e9t\u00e9" 6) (re-search-forward "\u00e9[t]\u00e9" 6)))
        (goto-char (point-min))
        (check (equal (list row (eval (list (car row) (nth 1 row)) t)) (list row (nth 2 row)))))
      (setq case-fold-search nil)
      (goto-char (point-min))
      (check (equal (search-forward "\u00e9t\u00e9" nil t) 10))
      ;; Another buffer's tables are not this one's.
      (check (equal (save-current-buffer
                      (set-buffer (get-buffer-create " search-plain"))
                      (set-case-table (make-char-table 'case-table))
                      (erase-buffer) (insert "\u00c9") (goto-char 1)
                      (prog1 (let ((case-fold-search t)) (search-forward "\u00e9" nil t))
                        (kill-buffer (current-buffer))))
                    nil)))))

;;; search_test.ol ends here
