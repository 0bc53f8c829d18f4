;;; cmds_test.ol --- motion by characters and lines, deletion and self-insertion  -*- lexical-binding: t -*-

(defvar cmds-test--count 0)

(defmacro cmds-test--in-buffer (text point &rest body)
  "Run BODY in a fresh buffer holding TEXT with point at POINT."
  `(let ((old (current-buffer))
         (buf (get-buffer-create
               (concat "cmds-test-" (number-to-string (setq cmds-test--count (1+ cmds-test--count)))))))
     (unwind-protect
         (progn (set-buffer buf)
                (insert ,text)
                (goto-char ,point)
                ,@body)
       (set-buffer old)
       (kill-buffer buf))))

(define-test character-motion
  ;; Each row: the text, point, the form, the error or nil, point after.
  (dolist (row '(("abcdef" 1 (forward-char 2) nil 3)
                 ("abcdef" 1 (forward-char) nil 2)
                 ("abcdef" 4 (forward-char -2) nil 2)
                 ("abcdef" 4 (forward-char 5) end-of-buffer 7)
                 ("abcdef" 4 (backward-char 2) nil 2)
                 ("abcdef" 4 (backward-char 9) beginning-of-buffer 1)
                 ("abcdef" 4 (backward-char -9) end-of-buffer 7)
                 ("abcdef" 4 (forward-char 0) nil 4)
                 ("abcdef" 4 (forward-char 'x) wrong-type-argument 4)
                 ("abcdef" 4 (forward-char 1.0) wrong-type-argument 4)))
    (cmds-test--in-buffer (car row) (nth 1 row)
      (let ((err (condition-case e (progn (eval (nth 2 row) t) nil) (error (car e)))))
        (check (equal (list row err (point)) (list row (nth 3 row) (nth 4 row)))))))
  (cmds-test--in-buffer "abcdef" 3
    (narrow-to-region 2 5)
    (check-error end-of-buffer (forward-char 3))
    (check (= (point) 5))
    (check-error beginning-of-buffer (backward-char 4))
    (check (= (point) 2))))

(define-test forward-line
  ;; Each row: the text, point, N, the result and point after.
  (let ((big (expt 2 70)))
    (dolist (row `(("abc\ndef" 2 1 0 5)
                   ("abc\ndef" 2 nil 0 5)
                   ("abc\ndef" 6 1 0 8)        ; the unterminated last line counts as moved
                   ("abc\ndef" 8 1 1 8)        ; already at the end
                   ("abc\ndef\n" 9 1 1 9)
                   ("abc\ndef\n" 2 2 0 9)
                   ("abc\ndef\n" 2 3 1 9)
                   ("abc\ndef" 2 5 3 8)
                   ("abc\ndef" 2 -1 -1 1)      ; back from the first line
                   ("abc\ndef" 6 -1 0 1)
                   ("abc\ndef" 6 -3 -2 1)
                   ("abc\ndef" 6 0 0 5)
                   ("abc\ndef" 2 0 0 1)
                   ("" 1 1 1 1)
                   ("" 1 -1 -1 1)
                   ("a\nb" 1 ,big ,(- big 2) 4)
                   ("a\nb" 4 ,(- big) ,(- 1 big) 1)
                   ("a\nb" 1 ,most-positive-fixnum ,(- most-positive-fixnum 2) 4)
                   ("a\nb" 4 ,most-negative-fixnum ,(1+ most-negative-fixnum) 1)))
      (cmds-test--in-buffer (car row) (nth 1 row)
        (let ((result (forward-line (nth 2 row))))
          (check (equal (list row result (point)) (list row (nth 3 row) (nth 4 row))))))))
  (cmds-test--in-buffer "a\nb\nc\nd" 5
    (narrow-to-region 3 6)
    (check (= (forward-line 5) 4))
    (check (= (point) 6))
    (check (= (forward-line -5) -4))
    (check (= (point) 3)))
  (check-error wrong-type-argument (forward-line 'x))
  (check-error wrong-type-argument (forward-line 1.0)))

(define-test line-ends
  ;; Each row: the text, point, the form and point after.
  (dolist (row '(("abc\ndef\nghi" 6 (beginning-of-line) 5)
                 ("abc\ndef\nghi" 6 (beginning-of-line 2) 9)
                 ("abc\ndef\nghi" 6 (beginning-of-line 0) 1)
                 ("abc\ndef\nghi" 6 (beginning-of-line 9) 12)
                 ("abc\ndef\nghi" 6 (end-of-line) 8)
                 ("abc\ndef\nghi" 6 (end-of-line 2) 12)
                 ("abc\ndef\nghi" 6 (end-of-line 0) 4)
                 ("abc\ndef\nghi" 6 (end-of-line -5) 1)
                 ("abc\ndef\nghi" 1 (end-of-line nil) 4)))
    (cmds-test--in-buffer (car row) (nth 1 row)
      (eval (nth 2 row) t)
      (check (equal (list row (point)) (list row (nth 3 row))))))
  (check-error wrong-type-argument (end-of-line 'x))
  (check-error wrong-type-argument (beginning-of-line 'x)))

(define-test beginning-of-line-takes-line-positions
  ;; Fields belong to `line-beginning-position': the command goes where it says.
  (let ((old (symbol-function 'line-beginning-position)))
    (unwind-protect
        (progn
          (fset 'line-beginning-position (lambda (n) (if (= n 1) 3 1)))
          (cmds-test--in-buffer "abcdef" 5
            (beginning-of-line)
            (check (= (point) 3))))
      (fset 'line-beginning-position old))))

(define-test end-of-line-into-intangible-text
  (let ((inhibit-point-motion-hooks nil))
    ;; Carried past the newline, point comes back before it, and out of
    ;; the intangible run that holds it.
    (cmds-test--in-buffer "ab\ncd\nef" 1
      (put-text-property 2 4 'intangible t)
      (end-of-line)
      (check (= (point) 2)))
    ;; Point carried into the next line's text tries again from there.
    (cmds-test--in-buffer "ab\ncd\nef" 1
      (put-text-property 2 5 'intangible t)
      (end-of-line)
      (check (= (point) 6)))))

(define-test delete-char
  ;; Each row: the text, point, the form, the error, the text after.
  (dolist (row '(("abcdef" 3 (delete-char 1) nil "abdef")
                 ("abcdef" 3 (delete-char 2) nil "abef")
                 ("abcdef" 3 (delete-char -2) nil "cdef")
                 ("abcdef" 3 (delete-char 0) nil "abcdef")
                 ("abcdef" 3 (delete-char 5) end-of-buffer "abcdef")
                 ("abcdef" 3 (delete-char -3) beginning-of-buffer "abcdef")
                 ("abcdef" 7 (delete-char 1) end-of-buffer "abcdef")
                 ("abcdef" 3 (delete-char 'x) wrong-type-argument "abcdef")))
    (cmds-test--in-buffer (car row) (nth 1 row)
      (let ((err (condition-case e (progn (eval (nth 2 row) t) nil) (error (car e)))))
        (check (equal (list row err (buffer-string)) (list row (nth 3 row) (nth 4 row)))))))
  (cmds-test--in-buffer "abcdef" 3
    (narrow-to-region 2 5)
    (check-error end-of-buffer (delete-char 3))
    (check (equal (buffer-string) "bcd")))
  (cmds-test--in-buffer "abcdef" 3
    (let ((kill-ring nil))
      (delete-char 2 t)
      (delete-char -1 t)
      (check (equal (buffer-string) "aef"))
      (check (equal kill-ring '("b" "cd"))))))

(defun cmds-test--insert (text point n c &optional setup)
  "The text and point after `self-insert-command' N C in TEXT at POINT after SETUP."
  (cmds-test--in-buffer text point
    (eval setup t)
    (self-insert-command n c)
    (list (buffer-string) (point))))

(define-test self-insert
  ;; Each row: the text, point, N, C, a setup form, the text and point after.
  (let ((char-width-table (make-char-table nil 1))
        (tt (make-char-table 'translation-table)))
    (set-char-table-range char-width-table #x4e2d 2)
    (aset tt ?q ?Q)
    (dolist (row `(("ab" 2 1 ?x nil "axb" 3)
                   ("ab" 2 3 ?x nil "axxxb" 5)
                   ("ab" 2 0 ?x nil "ab" 2)
                   ("ab" 2 2 ?\x3b1 nil ,(string ?a ?\x3b1 ?\x3b1 ?b) 4)
                   ("ab" 2 2 ?q (setq translation-table-for-input ,tt) "aQQb" 4)
                   ;; Overwrite mode.
                   ("abc" 1 1 ?z (setq overwrite-mode 'overwrite-mode-textual) "zbc" 2)
                   ("abc" 1 2 ?z (setq overwrite-mode 'overwrite-mode-textual) "zzc" 3)
                   ("abc" 4 1 ?z (setq overwrite-mode 'overwrite-mode-textual) "abcz" 5)
                   ("ab\ncd" 3 1 ?z (setq overwrite-mode 'overwrite-mode-textual) "abz\ncd" 4)
                   ("abc" 1 1 ?\n (setq overwrite-mode 'overwrite-mode-textual) "\nabc" 2)
                   ("ab\ncd" 2 3 ?z (setq overwrite-mode 'overwrite-mode-textual) "azzz\ncd" 5)
                   ("\tX" 1 3 ?a (setq overwrite-mode 'overwrite-mode-textual) "aaa\tX" 4) ; the tab absorbs them
                   ("\tX" 1 3 ?a (progn (setq tab-width 3) (setq overwrite-mode 'overwrite-mode-textual)) "aaaX" 4)
                   (,(string #x4e2d ?b) 1 1 ?z (setq overwrite-mode 'overwrite-mode-textual) "z b" 2)      ; padding keeps b's column
                   ("a\nb" 1 2 ?z (setq overwrite-mode 'overwrite-mode-binary) "zzb" 3)
                   ("abc" 3 5 ?z (setq overwrite-mode 'overwrite-mode-binary) "abzzzzz" 8)))
      (check (equal (list row (cmds-test--insert (car row) (nth 1 row) (nth 2 row) (nth 3 row) (nth 4 row)))
                    (list row (list (nth 5 row) (nth 6 row))))))))

(define-test self-insert-events-and-errors
  (cmds-test--in-buffer "ab" 2
    (let ((last-command-event ?k))
      (self-insert-command 1)
      (check (equal (buffer-string) "akb"))
      (self-insert-command 1 ?m)
      (check (eq last-command-event ?m))
      (check (equal (buffer-string) "akmb"))
      ;; A non-character event rings the bell and inserts nothing.
      (check-not (self-insert-command 1 'f1))
      (check-not (self-insert-command 1 (1+ (max-char))))
      (check (equal (buffer-string) "akmb"))))
  (check (equal (condition-case e (self-insert-command -1 ?a) (error (cdr e)))
                '("Negative repetition argument -1")))
  (check-error wrong-type-argument (self-insert-command 'x ?a)))

(define-test post-self-insert-hook
  (let ((runs nil))
    (cmds-test--in-buffer "" 1
      (let ((post-self-insert-hook (list (lambda () (setq runs (cons (point) runs))))))
        (self-insert-command 2 ?a)
        (self-insert-command 0 ?a)            ; nothing inserted, the hook still runs
        (check (equal runs '(3 3)))
        (check (equal (buffer-string) "aa"))))))

(define-test self-insert-abbrevs
  (let ((old (symbol-function 'expand-abbrev))
        (runs 0))
    (unwind-protect
        (progn
          (put 'cmds-test--hook 'no-self-insert t)
          (fset 'cmds-test--hook #'ignore)
          (fset 'cmds-test--abbrev 'cmds-test--hook)
          (fset 'cmds-test--plain-abbrev #'ignore)
          ;; Each row: what expand-abbrev does and returns, C, the text after.
          (dolist (row '(((progn (insert "!") 'cmds-test--abbrev) ?\s "foo!")
                         ((progn (insert "!") 'cmds-test--plain-abbrev) ?\s "foo! ")
                         (nil ?\s "foo ")
                         ((progn (insert "!") 'cmds-test--abbrev) ?x "foox"))) ; word syntax: no expansion
            (fset 'expand-abbrev (let ((form (car row))) (lambda () (eval form t))))
            (cmds-test--in-buffer "foo" 4
              (let ((post-self-insert-hook (list (lambda () (setq runs (1+ runs))))))
                (setq abbrev-mode t)
                (self-insert-command 1 (nth 1 row))
                (check (equal (list row (buffer-string)) (list row (nth 2 row)))))))
          (check (= runs 3))                   ; the suppressed one ran no hook
          ;; Without abbrev-mode nothing is expanded.
          (cmds-test--in-buffer "foo" 4
            (self-insert-command 1 ?\s)
            (check (equal (buffer-string) "foo "))))
      (fset 'expand-abbrev old))))

(define-test self-insert-auto-fill
  (let ((calls nil))
    ;; Each row: auto-fill-chars, the characters typed, the points the fill ran at.
    (dolist (row (list (list nil '(?a ?\s ?b ?\n) '(3 4))
                       (list (let ((tb (make-char-table 'auto-fill-chars))) (aset tb ?a t) tb)
                             '(?a ?\s ?a) '(2 4))))
      (setq calls nil)
      (cmds-test--in-buffer "" 1
        (let ((auto-fill-chars (car row)))
          (setq auto-fill-function (lambda () (setq calls (cons (point) calls)) nil))
          (dolist (c (nth 1 row)) (self-insert-command 1 c))
          (check (equal (list row (reverse calls)) (list row (nth 2 row)))))))))

(define-test self-insert-amalgamation
  (cmds-test--in-buffer "abc" 1
    (let ((undo-auto--this-command-amalgamating 'unset))
      (self-insert-command 1 ?x)
      (check (eq undo-auto--this-command-amalgamating t))
      (setq overwrite-mode 'overwrite-mode-textual)
      (self-insert-command 1 ?y)        ; not a plain insertion: no joining
      (check (eq undo-auto--this-command-amalgamating nil))
      (check (equal (buffer-string) "xybc")))))

(define-test command-byte-code
  ;; The byte-code operations reach the primitives through their cells.
  (cmds-test--in-buffer "ab\ncd\nef" 1
    (funcall (make-byte-code 0 "\300\165\210\301\207" [1 nil] 2))  ; forward-char
    (check (= (point) 2))
    (check (= (funcall (make-byte-code 0 "\300\171\207" [1] 1)) 0)) ; forward-line
    (check (= (point) 4))
    (funcall (make-byte-code 0 "\300\177\210\301\207" [nil nil] 2)) ; end-of-line
    (check (= (point) 6))))

;;; cmds_test.ol ends here
