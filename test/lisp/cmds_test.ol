;;; cmds_test.ol --- motion by characters and lines, and deletion  -*- lexical-binding: t -*-

(load (concat harness-fixtures "editing-helpers.ol") nil t)

(defun cmds-test-outcome (row)
  "In the text (car ROW) at point (nth 1 ROW) evaluate (nth 2 ROW): the error
symbol or nil, point, and the text after."
  (editing-test-in-buffer (car row) (nth 1 row)
                          (lambda () (list (editing-test-error (nth 2 row)) (point) (buffer-string)))))

(define-test character-motion
  ;; Each row: the text, point, the form, then the error, point and text after.
  (editing-test-rows
   #'cmds-test-outcome
   '(("abcdef" 1 (forward-char 2) (nil 3 "abcdef"))
     ("abcdef" 1 (forward-char) (nil 2 "abcdef"))
     ("abcdef" 4 (forward-char -2) (nil 2 "abcdef"))
     ("abcdef" 4 (forward-char 5) (end-of-buffer 7 "abcdef"))
     ("abcdef" 4 (backward-char 2) (nil 2 "abcdef"))
     ("abcdef" 4 (backward-char 9) (beginning-of-buffer 1 "abcdef"))
     ("abcdef" 4 (backward-char -9) (end-of-buffer 7 "abcdef"))
     ("abcdef" 4 (forward-char 0) (nil 4 "abcdef"))
     ("abcdef" 4 (forward-char 'x) (wrong-type-argument 4 "abcdef"))
     ("abcdef" 4 (forward-char 1.0) (wrong-type-argument 4 "abcdef"))
     ("abcdef" 4 (progn (narrow-to-region 2 5) (forward-char 3)) (end-of-buffer 5 "bcd"))
     ("abcdef" 4 (progn (narrow-to-region 2 5) (backward-char 4)) (beginning-of-buffer 2 "bcd")))))

(defvar cmds-test-big (expt 2 70))

(define-test forward-line
  ;; Each row: the text, point, the form, then its value and point after.
  (editing-test-rows
   (lambda (row)
     (editing-test-in-buffer (car row) (nth 1 row) (lambda () (list (eval (nth 2 row) t) (point)))))
   '(("abc\ndef" 2 (forward-line 1) (0 5))
     ("abc\ndef" 2 (forward-line) (0 5))
     ("abc\ndef" 6 (forward-line 1) (0 8))        ; the unterminated last line counts as moved
     ("abc\ndef" 8 (forward-line 1) (1 8))        ; already at the end
     ("abc\ndef\n" 9 (forward-line 1) (1 9))
     ("abc\ndef\n" 2 (forward-line 2) (0 9))
     ("abc\ndef\n" 2 (forward-line 3) (1 9))
     ("abc\ndef" 2 (forward-line 5) (3 8))
     ("abc\ndef" 2 (forward-line -1) (-1 1))      ; back from the first line
     ("abc\ndef" 6 (forward-line -1) (0 1))
     ("abc\ndef" 6 (forward-line -3) (-2 1))
     ("abc\ndef" 6 (forward-line 0) (0 5))
     ("abc\ndef" 2 (forward-line 0) (0 1))
     ("" 1 (forward-line 1) (1 1))
     ("" 1 (forward-line -1) (-1 1))
     ("a\nb\nc\nd" 5 (progn (narrow-to-region 3 6) (forward-line 5)) (4 6))
     ("a\nb\nc\nd" 5 (progn (narrow-to-region 3 6) (forward-line -5)) (-4 3))
     ;; Counts too big for a scan are cut, and the result says by how much.
     ("a\nb" 1 (- (forward-line cmds-test-big) cmds-test-big) (-2 4))
     ("a\nb" 4 (- (forward-line (- cmds-test-big)) (- cmds-test-big)) (1 1))
     ("a\nb" 1 (- (forward-line most-positive-fixnum) most-positive-fixnum) (-2 4))
     ("a\nb" 4 (- (forward-line most-negative-fixnum) most-negative-fixnum) (1 1))
     ("a\nb" 1 (editing-test-error '(forward-line 'x)) (wrong-type-argument 1))
     ("a\nb" 1 (editing-test-error '(forward-line 1.0)) (wrong-type-argument 1)))))

(define-test line-ends
  ;; Each row: the text, point, the form, then the error or nil and point after.
  (editing-test-rows
   (lambda (row) (let ((o (cmds-test-outcome row))) (list (car o) (nth 1 o))))
   '(("abc\ndef\nghi" 6 (beginning-of-line) (nil 5))
     ("abc\ndef\nghi" 6 (beginning-of-line 2) (nil 9))
     ("abc\ndef\nghi" 6 (beginning-of-line 0) (nil 1))
     ("abc\ndef\nghi" 6 (beginning-of-line 9) (nil 12))
     ("abc\ndef\nghi" 6 (end-of-line) (nil 8))
     ("abc\ndef\nghi" 6 (end-of-line 2) (nil 12))
     ("abc\ndef\nghi" 6 (end-of-line 0) (nil 4))
     ("abc\ndef\nghi" 6 (end-of-line -5) (nil 1))
     ("abc\ndef\nghi" 1 (end-of-line nil) (nil 4))
     ("abc" 2 (end-of-line 'x) (wrong-type-argument 2))
     ("abc" 2 (beginning-of-line 'x) (wrong-type-argument 2))
     ;; Carried past the newline out of intangible text, point comes back
     ;; before it, and out of the run that holds it.
     ("ab\ncd\nef" 1 (let ((inhibit-point-motion-hooks nil))
                       (put-text-property 2 4 'intangible t) (end-of-line))
      (nil 2))
     ;; Carried into the next line's text, it tries again from there.
     ("ab\ncd\nef" 1 (let ((inhibit-point-motion-hooks nil))
                       (put-text-property 2 5 'intangible t) (end-of-line))
      (nil 6)))))

(define-test beginning-of-line-stops-at-fields
  ;; Fields constrain the line start: a prompt field ends where the input begins.
  (check (= (editing-test-in-buffer "abcdef" 5
              (lambda () (put-text-property 1 3 'field 'prompt) (beginning-of-line) (point)))
            3))
  (check (= (editing-test-in-buffer "abcdef" 5
              (lambda () (put-text-property 1 3 'field 'prompt)
                (let ((inhibit-field-text-motion t)) (beginning-of-line)) (point)))
            1)))

(define-test delete-char
  ;; Each row: the text, point, the form, then the error, point and text after.
  (editing-test-rows
   #'cmds-test-outcome
   '(("abcdef" 3 (delete-char 1) (nil 3 "abdef"))
     ("abcdef" 3 (delete-char 2) (nil 3 "abef"))
     ("abcdef" 3 (delete-char -2) (nil 1 "cdef"))
     ("abcdef" 3 (delete-char 0) (nil 3 "abcdef"))
     ("abcdef" 3 (delete-char 5) (end-of-buffer 3 "abcdef"))
     ("abcdef" 3 (delete-char -3) (beginning-of-buffer 3 "abcdef"))
     ("abcdef" 7 (delete-char 1) (end-of-buffer 7 "abcdef"))
     ("abcdef" 3 (delete-char 'x) (wrong-type-argument 3 "abcdef"))
     ("abcdef" 3 (progn (narrow-to-region 2 5) (delete-char 3)) (end-of-buffer 3 "bcd"))
     ;; KILLFLAG keeps the text for yanking.
     ("abcdef" 3 (let ((kill-ring nil)) (delete-char 2 t) (delete-char -1 t)
                          (insert (apply #'concat kill-ring)))
      (nil 5 "abcdef")))))

(define-test command-byte-code
  ;; The byte-code operations reach the primitives through their cells.
  (editing-test-in-buffer
   "ab\ncd\nef" 1
   (lambda ()
     (funcall (make-byte-code 0 "\300\165\210\301\207" [1 nil] 2))  ; forward-char
     (check (= (point) 2))
     (check (= (funcall (make-byte-code 0 "\300\171\207" [1] 1)) 0)) ; forward-line
     (check (= (point) 4))
     (funcall (make-byte-code 0 "\300\177\210\301\207" [nil nil] 2)) ; end-of-line
     (check (= (point) 6)))))

;;; cmds_test.ol ends here
