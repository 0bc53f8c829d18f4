;;; cmds_insert_test.ol --- self-insertion: overwrite mode, abbrevs, auto-fill and its hook  -*- lexical-binding: t -*-

(load (concat harness-fixtures "editing-helpers.ol") nil t)

(defvar cmds-test-translation
  (let ((tt (make-char-table 'translation-table))) (aset tt ?q ?Q) tt))

(define-test self-insert
  ;; Each row: the text, point, N, C, a setup form, then the text and point after.
  (editing-test-rows
   #'editing-test-self-insert
   '(("ab" 2 1 ?x nil ("axb" 3))
     ("ab" 2 3 ?x nil ("axxxb" 5))
     ("ab" 2 0 ?x nil ("ab" 2))
     ("ab" 2 2 ?\x3b1 nil ("a\x3b1\x3b1\ b" 4))
     ("ab" 2 2 ?q (setq translation-table-for-input cmds-test-translation) ("aQQb" 4)))))

(define-test self-insert-events-and-errors
  (editing-test-in-buffer
   "ab" 2
   (lambda ()
     (let ((last-command-event ?k))
       (self-insert-command 1)
       (check (equal (buffer-string) "akb"))
       (self-insert-command 1 ?m)
       (check (eq last-command-event ?m))
       (check (equal (buffer-string) "akmb"))
       ;; A non-character event rings the bell and inserts nothing.
       (check-not (self-insert-command 1 'f1))
       (check-not (self-insert-command 1 (1+ (max-char))))
       (check (equal (buffer-string) "akmb")))))
  (check (equal (condition-case e (self-insert-command -1 ?a) (error (cdr e)))
                '("Negative repetition argument -1")))
  (check-error wrong-type-argument (self-insert-command 'x ?a)))

(define-test post-self-insert-hook
  (let ((runs nil))
    (check (equal (editing-test-in-buffer
                   "" nil
                   (lambda ()
                     (let ((post-self-insert-hook (list (lambda () (setq runs (cons (point) runs))))))
                       (self-insert-command 2 ?a)
                       (self-insert-command 0 ?a)            ; nothing inserted, the hook still runs
                       (buffer-string))))
                  "aa"))
    (check (equal runs '(3 3)))))

(defvar cmds-test-hook-runs 0)

(define-test self-insert-abbrevs
  (let ((old (symbol-function 'expand-abbrev)))
    (unwind-protect
        (progn
          (put 'cmds-test-hook 'no-self-insert t)
          (fset 'cmds-test-hook #'ignore)
          (fset 'cmds-test-abbrev 'cmds-test-hook)
          (fset 'cmds-test-plain-abbrev #'ignore)
          ;; Each row: what expand-abbrev does and returns, abbrev-mode, C, the text after.
          (editing-test-rows
           (lambda (row)
             (fset 'expand-abbrev (lambda () (eval (car row) t)))
             (editing-test-in-buffer
              "foo" nil
              (lambda ()
                (let ((post-self-insert-hook (list (lambda () (setq cmds-test-hook-runs (1+ cmds-test-hook-runs))))))
                  (setq abbrev-mode (nth 1 row))
                  (self-insert-command 1 (nth 2 row))
                  (buffer-string)))))
           '(((progn (insert "!") 'cmds-test-abbrev) t ?\s "foo!")   ; the hook asks for no insertion
             ((progn (insert "!") 'cmds-test-plain-abbrev) t ?\s "foo! ")
             (nil t ?\s "foo ")
             ((progn (insert "!") 'cmds-test-abbrev) t ?x "foox")     ; word syntax: no expansion
             ((progn (insert "!") 'cmds-test-abbrev) nil ?\s "foo ")))
          (check (= cmds-test-hook-runs 4)))                          ; the suppressed one ran no hook
      (fset 'expand-abbrev old))))

(defvar cmds-test-fill-calls nil)

(define-test self-insert-auto-fill
  ;; Each row: auto-fill-chars, the characters typed, the points the fill ran at.
  (editing-test-rows
   (lambda (row)
     (setq cmds-test-fill-calls nil)
     (editing-test-in-buffer
      "" nil
      (lambda ()
        (let ((auto-fill-chars (eval (car row) t)) (chars (nth 1 row)))
          (setq auto-fill-function (lambda () (setq cmds-test-fill-calls (cons (point) cmds-test-fill-calls)) nil))
          (while chars (self-insert-command 1 (car chars)) (setq chars (cdr chars)))
          (reverse cmds-test-fill-calls)))))
   '((nil (?a ?\s ?b ?\n) (3 4))          ; a newline fills from before it
     ((let ((tb (make-char-table 'auto-fill-chars))) (aset tb ?a t) tb) (?a ?\s ?a) (2 4)))))

(define-test self-insert-amalgamation
  (editing-test-in-buffer
   "abc" 1
   (lambda ()
     (let ((undo-auto--this-command-amalgamating 'unset))
       (self-insert-command 1 ?x)
       (check (eq undo-auto--this-command-amalgamating t))
       (setq overwrite-mode 'overwrite-mode-textual)
       (self-insert-command 1 ?y)        ; not a plain insertion: no joining
       (check (eq undo-auto--this-command-amalgamating nil))
       (check (equal (buffer-string) "xybc"))))))

;;; cmds_insert_test.ol ends here
