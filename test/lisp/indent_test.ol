;;; indent_test.ol --- columns of text  -*- lexical-binding: t -*-

(load (concat harness-fixtures "editing-helpers.ol") nil t)

(defvar indent-test-dt
  (let ((dt (make-char-table 'display-table)))
    (aset dt ?a [?x ?y ?z])
    (aset dt ?b [?\t])
    (aset dt ?c [?\n])
    dt)
  "A display table: a shows as three glyphs, b as a tab, c as a newline.")

(defun indent-test-column-after (row)
  "The column after inserting (nth 1 ROW) once the form (car ROW) has run."
  (editing-test-in-buffer "" nil (lambda () (eval (car row) t) (insert (nth 1 row)) (current-column))))

(define-test columns
  ;; Each row: a form preparing the buffer, the text, the column after it.
  (editing-test-rows
   #'indent-test-column-after
   '((nil "" 0)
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
     ((insert (string (unibyte-char-to-multibyte 200))) "" 4) ; a raw byte
     ((setq buffer-display-table indent-test-dt) "a" 3)
     ((setq buffer-display-table indent-test-dt) "qb" 8)      ; a tab glyph
     ((setq buffer-display-table indent-test-dt) "xxcy" 1)    ; a newline glyph ends the line
     ((setq selective-display t) "ab\rcd" 2)
     ((setq selective-display nil) "ab\rcd" 6)
     ;; Text that is not plain goes through the forward scan.
     ((setq buffer-display-table indent-test-dt) "\x4e2d\ta" 11)
     ((setq buffer-display-table indent-test-dt) "\x4e2dqb" 8)
     ((setq ctl-arrow nil) "\x4e2d\1" 6))))

(define-test columns-of-wide-characters
  (let ((char-width-table (make-char-table nil 1)))
    (set-char-table-range char-width-table #x4e2d 2)
    (editing-test-rows #'indent-test-column-after
                      '((nil "\x4e2d" 2) (nil "a\x4e2d\t" 8) (nil "\x4e2d\x4e2d" 4) (nil "\x3b1" 1)))))

(define-test columns-of-properties
  ;; Each row: the text, the form changing it, and the column at its end.
  (editing-test-rows
   (lambda (row)
     (editing-test-in-buffer (car row) nil (lambda () (eval (nth 1 row) t) (goto-char (point-max)) (current-column))))
   '(("abcdef" (put-text-property 2 4 'invisible t) 4)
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
     ("abcde" (compose-region-internal 2 5 nil nil) 3))))

(defun indent-test-random-text (seed n)
  "N characters of tabs, letters, spaces and control characters from SEED."
  (let ((chars "ab \t\1\177\t") (s nil))
    (while (> n 0)
      (setq seed (% (+ (* seed 1103515245) 12345) 2147483648))
      (setq s (cons (aref chars (% (/ seed 65536) (length chars))) s))
      (setq n (1- n)))
    (apply #'string s)))

(defun indent-test-columns-back-from-end ()
  "The column of every position of the buffer, from the end back."
  (let ((cols nil) (p (point-max)))
    (while (>= p (point-min))
      (goto-char p)
      (setq cols (cons (current-column) cols))
      (setq p (1- p)))
    cols))

(define-test backward-and-forward-scans-agree
  ;; The plain text is read backward from point; one overlay makes every
  ;; column come from the forward scan.
  (editing-test-rows
   (lambda (row)
     (editing-test-in-buffer
      (indent-test-random-text (car row) 30) nil
      (lambda ()
        (setq ctl-arrow (nth 1 row))
        (setq tab-width (+ 2 (% (car row) 7)))
        (let ((backward (indent-test-columns-back-from-end)))
          (make-overlay 1 1)
          (goto-char 1)
          (equal backward (indent-test-columns-back-from-end))))))
   '((1 t t) (2 nil t) (3 t t))))

(define-test column-cache
  (editing-test-in-buffer
   "\t" nil
   (lambda ()
     (check (= (current-column) 8))
     ;; A change of the text at the same point is seen.
     (goto-char 1) (insert "x") (goto-char 3)
     (check (= (current-column) 8))
     (goto-char 2) (delete-char 1) (goto-char 2)
     (check (= (current-column) 1))
     ;; Another buffer at the same point is not answered from the cache.
     (let ((here (current-buffer)))
       (check (= (editing-test-in-buffer "\t" nil (lambda () (goto-char 2) (current-column))) 8))
       (set-buffer here)
       (check (= (current-column) 1)))
     ;; Narrowing moves the line start without changing the text.
     (goto-char (point-max)) (insert "abc") (goto-char 4)
     (check (= (current-column) 3))
     (narrow-to-region 3 5)
     (check (= (current-column) 1))
     (widen)
     (check (= (current-column) 3)))))

;;; indent_test.ol ends here
