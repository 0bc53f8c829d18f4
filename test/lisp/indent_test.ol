;;; indent_test.ol --- columns, indentation and the motion estimate  -*- lexical-binding: t -*-

(put 'display-table 'char-table-extra-slots 6)

(defvar indent-test--count 0)

(defmacro indent-test--in-buffer (text &rest body)
  "Run BODY in a fresh buffer holding TEXT, point at its end."
  `(let ((old (current-buffer))
         (buf (get-buffer-create
               (concat "indent-test-" (number-to-string (setq indent-test--count (1+ indent-test--count)))))))
     (unwind-protect
         (progn (set-buffer buf)
                (insert ,text)
                ,@body)
       (set-buffer old)
       (kill-buffer buf))))

(defun indent-test--column-at-end (setup text)
  "The column at the end of TEXT in a buffer prepared by the form SETUP."
  (indent-test--in-buffer ""
    (eval setup t)
    (insert text)
    (current-column)))

(define-test columns
  ;; Each row: a form preparing the buffer, the text, the column after it.
  (let ((dt (make-char-table 'display-table)))
    (aset dt ?a [?x ?y ?z])
    (aset dt ?b [?\t])
    (aset dt ?c [?\n])
    (dolist (row `((nil "" 0)
                   (nil "a\tb" 9)
                   (nil "\t\t" 16)
                   (nil "abcdefgh\t" 16)            ; already on a stop: a full stop more
                   (nil "x\n\tab" 10)               ; only the last line counts
                   ((setq tab-width 4) "a\t" 4)
                   ((setq tab-width 0) "a\t" 8)      ; out of range: 8
                   ((setq tab-width 1001) "a\t" 8)
                   ((setq tab-width -3) "a\t" 8)
                   ((setq ctl-arrow t) "\1" 2)
                   ((setq ctl-arrow nil) "\1" 4)
                   ((setq ctl-arrow t) "\177" 2)
                   ((setq ctl-arrow t) ,(string (unibyte-char-to-multibyte 200)) 4) ; a raw byte
                   ((setq buffer-display-table ,dt) "a" 3)
                   ((setq buffer-display-table ,dt) "qb" 8)      ; a tab glyph
                   ((setq buffer-display-table ,dt) "xxcy" 1)    ; a newline glyph ends the line
                   ((setq selective-display t) "ab\rcd" 2)
                   ((setq selective-display nil) "ab\rcd" 6)
                   ;; Text that is not plain goes through the forward scan.
                   ((setq buffer-display-table ,dt) "\x4e2d\ta" 11)
                   ((setq buffer-display-table ,dt) "\x4e2dqb" 8)
                   ((setq ctl-arrow nil) "\x4e2d\1" 6)))
      (check (equal (list row (indent-test--column-at-end (car row) (nth 1 row)))
                    (list row (nth 2 row)))))))

(define-test columns-of-wide-characters
  (let ((char-width-table (make-char-table nil 1)))
    (set-char-table-range char-width-table #x4e2d 2)
    (dolist (row '(("\x4e2d" 2) ("a\x4e2d\t" 8) ("\x4e2d\x4e2d" 4) ("\x3b1" 1)))
      (check (equal (list row (indent-test--column-at-end nil (car row))) (list row (nth 1 row)))))))

(define-test columns-of-properties
  ;; Each row: the text, the form changing it, and the column at its end.
  (dolist (row '(("abcdef" (put-text-property 2 4 'invisible t) 4)
                 ("abcdef" (progn (setq buffer-invisibility-spec '((hid . t)))
                                  (put-text-property 2 4 'invisible 'hid))
                  6)                              ; shown with an ellipsis: counted
                 ("abcdef" (progn (setq buffer-invisibility-spec '(hid))
                                  (put-text-property 2 4 'invisible 'hid))
                  4)
                 ("abcdeXg" (put-text-property 6 7 'display '(space :align-to 20)) 21)
                 ("abcdeX" (put-text-property 6 7 'display '(space :width 3)) 8)
                 ("abcdeX" (put-text-property 6 7 'display '(space :width 3.0)) 6) ; no width
                 ("abcdeX" (put-text-property 6 7 'display '(space :relative-width 2)) 7)
                 ("abcdeX" (put-text-property 6 7 'display '(space :align-to 2)) 6) ; behind the column
                 ("abXYZ" (put-text-property 3 6 'display "hello") 7)
                 ("abX" (overlay-put (make-overlay 3 4) 'display '(space :width 4)) 6)
                 ("abcde" (compose-region-internal 2 5 nil nil) 3)))
    (check (equal (list row (indent-test--in-buffer (car row)
                              (eval (nth 1 row) t)
                              (goto-char (point-max))
                              (current-column)))
                  (list row (nth 2 row))))))

(defun indent-test--random-text (seed n)
  "N characters of tabs, letters, spaces and control characters from SEED."
  (let ((chars "ab \t\1\177\t") (s nil))
    (dotimes (_ n)
      (setq seed (% (+ (* seed 1103515245) 12345) 2147483648))
      (setq s (cons (aref chars (% (/ seed 65536) (length chars))) s)))
    (apply #'string s)))

(define-test backward-and-forward-scans-agree
  ;; The plain text is read backward from point; one overlay makes every
  ;; column come from the forward scan.
  (dolist (seed '(1 2 3 4 5 6 7 8))
    (dolist (ctl '(t nil))
      (indent-test--in-buffer (indent-test--random-text seed 60)
        (setq ctl-arrow ctl)
        (setq tab-width (+ 2 (% seed 7)))
        (let ((backward nil) (forward nil))
          (dotimes (i 61)
            (goto-char (- (point-max) i))
            (setq backward (cons (current-column) backward)))
          (make-overlay 1 1)
          (dotimes (i 61)
            (goto-char (- (point-max) i))
            (setq forward (cons (current-column) forward)))
          (check (equal (list seed ctl backward) (list seed ctl forward))))))))

(define-test column-cache
  (indent-test--in-buffer "\t"
    (check (= (current-column) 8))
    ;; A change of the text at the same point is seen.
    (goto-char 1) (insert "x") (goto-char 3)
    (check (= (current-column) 8))
    (goto-char 2) (delete-char 1) (goto-char 2)
    (check (= (current-column) 1))
    ;; Another buffer at the same point is not answered from the cache.
    (let ((here (current-buffer)))
      (goto-char 2)
      (check (= (current-column) 1))
      (indent-test--in-buffer "\t"
        (goto-char 2)
        (check (= (current-column) 8)))
      (set-buffer here)
      (check (= (current-column) 1)))
    ;; Narrowing moves the line start without changing the text.
    (goto-char (point-max)) (insert "abc") (goto-char 4)
    (check (= (current-column) 3))
    (narrow-to-region 3 5)
    (check (= (current-column) 1))
    (widen)
    (check (= (current-column) 3))))

(define-test indent-to
  ;; Each row: the text before, indent-tabs-mode, COLUMN, MINIMUM, the text
  ;; inserted and the result.
  (dolist (row '(("abc" t 10 nil "\t  " 10)
                 ("abc" nil 10 nil "       " 10)
                 ("abcdefghijkl" t 10 1 " " 13)
                 ("abc" t 3 nil "" 3)
                 ("abc" t 1 nil "" 3)
                 ("" t 17 nil "\t\t " 17)
                 ("abcdefg" t 8 nil "\t" 8)
                 ("a" t 2 4 "    " 5)
                 ("a" t 2 8 "\t " 9)))
    (indent-test--in-buffer (car row)
      (setq indent-tabs-mode (nth 1 row))
      (let ((result (indent-to (nth 2 row) (nth 3 row))))
        (check (equal (list row (buffer-substring (1+ (length (car row))) (point-max)) result (current-column))
                      (list row (nth 4 row) (nth 5 row) (nth 5 row)))))))
  (indent-test--in-buffer "ab"
    (put-text-property 1 3 'face 'bold)
    (indent-to 6)
    (check (eq (get-text-property 4 'face) 'bold)))   ; inherited
  (check-error wrong-type-argument (indent-to 'x))
  (check-error wrong-type-argument (indent-to 4 1.5))
  (check-error wrong-type-argument (indent-to 4.0)))

(define-test move-to-column
  ;; Each row: the text, COLUMN, FORCE, the result, point, the text after.
  (dolist (row '(("a\tb" 5 nil 8 3 "a\tb")
                 ("a\tb" 5 t 5 6 "a    \tb")
                 ("a\tb" 5 other 5 6 "a    \tb")    ; any FORCE splits a tab
                 ("a\tb" 8 t 8 3 "a\tb")
                 ("abcd" 10 nil 4 5 "abcd")
                 ("abcd" 10 t 10 8 "abcd\t  ")
                 ("abcd" 10 other 4 5 "abcd")       ; only t pads
                 ("abcd\nxy" 2 nil 2 3 "abcd\nxy")
                 ("ab\tc" 0 nil 0 1 "ab\tc")))
    (indent-test--in-buffer (car row)
      (goto-char 1)
      (let ((result (move-to-column (nth 1 row) (nth 2 row))))
        (check (equal (list row result (point) (buffer-string) (current-column))
                      (list row (nth 3 row) (nth 4 row) (nth 5 row) (nth 3 row)))))))
  (indent-test--in-buffer "a\tb"
    (goto-char 1)
    (move-to-column 5 t)
    (goto-char (1- (point-max)))
    (check (= (current-column) 8)))               ; the split tab still reaches 8
  (check-error wrong-type-argument (move-to-column -1))
  (check-error wrong-type-argument (move-to-column 'x)))

(define-test current-indentation
  (define-category ?\s "space")
  (modify-category-entry #x3000 ?\s)
  (dolist (row '(("  \tx" 8) ("  \t x" 9) ("" 0) ("x  " 0) ("   " 3)
                 ("\x3000\x3000x" 2)                 ; spaces by category
                 ("\x3b1 x" 0)))
    (indent-test--in-buffer (concat "first\n" (car row))
      (goto-char (point-max))
      (check (equal (list row (current-indentation)) (list row (nth 1 row))))))
  (indent-test--in-buffer "  abc"
    (put-text-property 1 3 'invisible t)
    (check (= (current-indentation) 0))))

(defun indent-test--motion (text setup from to &optional width offsets stop)
  "`compute-motion' over TEXT after SETUP from FROM to TO at (0 . 0)."
  (indent-test--in-buffer text
    (eval setup t)
    (compute-motion from '(0 . 0) to (or stop '(10000 . 10000)) width offsets nil)))

(define-test compute-motion-shapes
  (let ((long (make-string 100 ?x))
        (tabbed (concat (make-string 76 ?x) "\ty\tz"))
        (wide (concat (make-string 78 ?x) "\x4e2dy"))
        (dt (make-char-table 'display-table))
        (char-width-table (make-char-table nil 1)))
    (set-char-table-range char-width-table #x4e2d 2)
    (set-char-table-extra-slot dt 4 [?. ?. ?.])
    ;; Each row: the text, a setup form, FROM, TO, WIDTH, OFFSETS and the result.
    (dolist (row `((,long nil 1 101 79 nil (101 21 1 20 nil))
                   (,long nil 1 80 79 nil (80 0 1 79 t))
                   (,long nil 1 79 79 nil (79 78 0 78 nil))
                   (,tabbed nil 1 77 79 nil (77 76 0 76 t))   ; the tab itself
                   (,tabbed nil 1 78 79 nil (78 1 1 1 nil))   ; after the broken tab
                   (,tabbed nil 1 80 79 nil (80 9 1 9 nil))   ; stops still on the buffer line's multiples
                   (,wide nil 1 79 79 nil (79 0 1 78 t))      ; the wide character moved whole
                   (,wide nil 1 80 79 nil (80 2 1 2 nil))
                   (,(concat long "\nab") (setq truncate-lines t) 1 101 79 nil (101 79 0 79 nil))
                   (,(concat long "\nab") (setq truncate-lines t) 1 104 79 nil (104 2 1 1 nil))
                   ("abc\ndef" nil 1 8 79 (10 . 0) (8 -6 1 -7 nil)) ; -10 and the truncation mark
                   ("a\n    b\n    c\nd" (setq selective-display 2) 1 16 79 nil (16 1 1 0 nil))
                   ("a\n    b\n    c\nd" (setq selective-display 2) 1 14 79 nil (14 1 0 1 nil))
                   ("a\n    b\n    c\nd" (progn (setq selective-display 2) (setq buffer-display-table ,dt)
                           (set-window-buffer nil (current-buffer)))
                    1 14 79 nil (14 4 0 4 nil))
                   ("a\n b\nc" (setq selective-display 2) 1 7 79 nil (7 1 2 0 nil)) ; too little indentation
                   ("ab\rcd\nef" (setq selective-display t) 1 6 79 nil (6 2 0 2 nil))
                   ("ab\rcd\nef" (progn (setq selective-display t) (setq buffer-display-table ,dt)
                           (set-window-buffer nil (current-buffer)))
                    1 6 79 nil (6 5 0 5 nil))
                   ("ab\rcd\nef" nil 1 6 79 nil (6 6 0 6 nil))
                   ("abc" (overlay-put (make-overlay 1 2) 'before-string "12345") 1 4 79 nil (4 8 0 7 nil))
                   ("abcdef" (put-text-property 2 4 'invisible t) 1 7 79 nil (7 4 0 3 nil))
                   ("abcdef" (compose-region-internal 2 5 nil nil) 1 7 79 nil (7 4 0 3 nil))))
      (check (equal (list row (indent-test--motion (car row) (nth 1 row) (nth 2 row) (nth 3 row)
                                                   (nth 4 row) (nth 5 row)))
                    (list row (nth 6 row)))))))

(define-test compute-motion-stop-coordinates
  (indent-test--in-buffer (make-string 30 ?x)
    (setq truncate-partial-width-windows nil)
    ;; The screen position is reached before the buffer position.
    (check (equal (compute-motion 1 '(0 . 0) 31 '(5 . 1) 10 nil nil) '(16 5 1 4 nil)))
    (check (equal (compute-motion 1 '(0 . 0) 31 '(0 . 2) 10 nil nil) '(21 0 2 10 t)))
    ;; Starting coordinates shift everything.
    (check (equal (compute-motion 1 '(3 . 2) 5 '(100 . 100) 79 nil nil) '(5 7 2 7 nil)))))

(define-test compute-motion-errors
  (indent-test--in-buffer "abc"
    (dolist (row '((args-out-of-range (compute-motion 1 '(0 . 0) 10 nil nil nil nil))
                   (args-out-of-range (compute-motion 0 '(0 . 0) 2 nil nil nil nil))
                   (args-out-of-range (compute-motion 1 '(0 . 0) 2 nil nil '(-1 . 0) nil))
                   (args-out-of-range (compute-motion 1 '(0 . 0) 2 nil nil '(0 . -1) nil))
                   (args-out-of-range (compute-motion 1 '(0 . 0) 2 nil nil '(0 . 2147483648) nil))
                   (wrong-type-argument (compute-motion 1 'x 2 nil nil nil nil))
                   (wrong-type-argument (compute-motion 1 '(a . 0) 2 nil nil nil nil))
                   (wrong-type-argument (compute-motion 1 '(0 . 0) 2 '(0 . b) nil nil nil))
                   (wrong-type-argument (compute-motion 1 '(0 . 0) 2 nil 'w nil nil))
                   (wrong-type-argument (compute-motion 1 '(0 . 0) 2 nil nil 'o nil))
                   (wrong-type-argument (compute-motion 1 '(0 . 0) 2 nil nil nil 'win))
                   (wrong-type-argument (compute-motion 'p '(0 . 0) 2 nil nil nil nil))))
      (check (equal (list row (condition-case err (progn (eval (nth 1 row) t) 'no-error)
                                (error (car err))))
                    (list row (car row)))))
    (narrow-to-region 2 3)
    (check-error args-out-of-range (compute-motion 1 '(0 . 0) 2 nil nil nil nil))
    (check (equal (car (compute-motion 2 '(0 . 0) 3 nil nil nil nil)) 3))))

(define-test column-byte-code
  ;; The byte-code operations reach the primitives through their cells.
  (indent-test--in-buffer "a\tb"
    (check (= (funcall (make-byte-code 0 "\151\207" [] 1)) 9))
    (setq indent-tabs-mode nil)
    (check (= (funcall (make-byte-code 0 "\300\152\207" [12] 2)) 12))
    (check (equal (buffer-string) "a\tb   "))))

;;; indent_test.ol ends here
