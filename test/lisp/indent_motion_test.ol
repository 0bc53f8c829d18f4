;;; indent_motion_test.ol --- indentation, moving to a column and the motion estimate  -*- lexical-binding: t -*-

(load (concat harness-fixtures "editing-helpers.ol") nil t)

(define-test indent-to
  ;; Each row: the text before, indent-tabs-mode, COLUMN, MINIMUM, then the
  ;; text inserted, the result and the column after.
  (editing-test-rows
   (lambda (row)
     (editing-test-in-buffer
      (car row) nil
      (lambda ()
        (setq indent-tabs-mode (nth 1 row))
        (let ((result (indent-to (nth 2 row) (nth 3 row))))
          (list (buffer-substring (1+ (length (car row))) (point-max)) result (current-column))))))
   '(("abc" t 10 nil ("\t  " 10 10))
     ("abc" nil 10 nil ("       " 10 10))
     ("abcdefghijkl" t 10 1 (" " 13 13))
     ("abc" t 3 nil ("" 3 3))
     ("abc" t 1 nil ("" 3 3))
     ("" t 17 nil ("\t\t " 17 17))
     ("abcdefg" t 8 nil ("\t" 8 8))
     ("a" t 2 4 ("    " 5 5))
     ("a" t 2 8 ("\t " 9 9))))
  (check (eq (editing-test-in-buffer "ab" nil
                                     (lambda () (put-text-property 1 3 'face 'bold) (indent-to 6)
                                       (get-text-property 4 'face)))
             'bold))                     ; inherited
  (editing-test-rows (lambda (row) (editing-test-error (car row)))
                     '(((indent-to 'x) wrong-type-argument)
                       ((indent-to 4 1.5) wrong-type-argument)
                       ((indent-to 4.0) wrong-type-argument))))

(define-test move-to-column
  ;; Each row: the text, COLUMN, FORCE, then the result, point, the text
  ;; after and the column there.
  (editing-test-rows
   (lambda (row)
     (editing-test-in-buffer
      (car row) 1
      (lambda ()
        (let ((result (move-to-column (nth 1 row) (nth 2 row))))
          (list result (point) (buffer-string) (current-column))))))
   '(("a\tb" 5 nil (8 3 "a\tb" 8))
     ("a\tb" 5 t (5 6 "a    \tb" 5))
     ("a\tb" 5 other (5 6 "a    \tb" 5))    ; any FORCE splits a tab
     ("a\tb" 8 t (8 3 "a\tb" 8))
     ("abcd" 10 nil (4 5 "abcd" 4))
     ("abcd" 10 t (10 8 "abcd\t  " 10))
     ("abcd" 10 other (4 5 "abcd" 4))       ; only t pads
     ("abcd\nxy" 2 nil (2 3 "abcd\nxy" 2))
     ("ab\tc" 0 nil (0 1 "ab\tc" 0))))
  ;; The split tab still reaches column 8.
  (check (= (editing-test-in-buffer "a\tb" 1
                                    (lambda () (move-to-column 5 t) (goto-char (1- (point-max))) (current-column)))
            8))
  (editing-test-rows (lambda (row) (editing-test-error (car row)))
                     '(((move-to-column -1) wrong-type-argument)
                       ((move-to-column 'x) wrong-type-argument))))

(define-test current-indentation
  (define-category ?\s "space")
  (modify-category-entry #x3000 ?\s)
  (editing-test-rows
   (lambda (row) (editing-test-in-buffer (concat "first\n" (car row)) nil #'current-indentation))
   '(("  \tx" 8) ("  \t x" 9) ("" 0) ("x  " 0) ("   " 3)
     ("\x3000\x3000x" 2)                 ; spaces by category
     ("\x3b1 x" 0)))
  (check (= (editing-test-in-buffer "  abc" nil
                                    (lambda () (put-text-property 1 3 'invisible t) (current-indentation)))
            0)))

(defvar indent-test-long (make-string 100 ?x))
(defvar indent-test-tabbed (concat (make-string 76 ?x) "\ty\tz"))
(defvar indent-test-wide (concat (make-string 78 ?x) "\x4e2dy"))
(defvar indent-test-dt
  (let ((dt (make-char-table 'display-table)))
    (set-char-table-extra-slot dt 4 [?. ?. ?.])
    dt)
  "A display table whose ellipsis has three glyphs.")

(defun indent-test-motion (row)
  "`compute-motion' over the text (car ROW) after the form (nth 1 ROW), from
\(nth 2 ROW) at (0 . 0) to (nth 3 ROW), width (nth 4 ROW), offsets (nth 5 ROW)."
  (editing-test-in-buffer
   (eval (car row) t) nil
   (lambda ()
     (eval (nth 1 row) t)
     (compute-motion (nth 2 row) '(0 . 0) (nth 3 row) '(10000 . 10000) (nth 4 row) (nth 5 row) nil))))

(define-test compute-motion-shapes
  (let ((char-width-table (make-char-table nil 1)))
    (set-char-table-range char-width-table #x4e2d 2)
    ;; Each row: the text, a setup form, FROM, TO, WIDTH, OFFSETS and the result.
    (editing-test-rows
     #'indent-test-motion
     '((indent-test-long nil 1 101 79 nil (101 21 1 20 nil))
       (indent-test-long nil 1 80 79 nil (80 0 1 79 t))
       (indent-test-long nil 1 79 79 nil (79 78 0 78 nil))
       (indent-test-tabbed nil 1 77 79 nil (77 76 0 76 t))   ; the tab itself
       (indent-test-tabbed nil 1 78 79 nil (78 1 1 1 nil))   ; after the broken tab
       (indent-test-tabbed nil 1 80 79 nil (80 9 1 9 nil))   ; stops on the buffer line's multiples
       (indent-test-wide nil 1 79 79 nil (79 0 1 78 t))      ; the wide character moved whole
       (indent-test-wide nil 1 80 79 nil (80 2 1 2 nil))
       ((concat indent-test-long "\nab") (setq truncate-lines t) 1 101 79 nil (101 79 0 79 nil))
       ((concat indent-test-long "\nab") (setq truncate-lines t) 1 104 79 nil (104 2 1 1 nil))
       ("abc\ndef" nil 1 8 79 (10 . 0) (8 -6 1 -7 nil)) ; -10 and the truncation mark
       ("a\n    b\n    c\nd" (setq selective-display 2) 1 16 79 nil (16 1 1 0 nil))
       ("a\n    b\n    c\nd" (setq selective-display 2) 1 14 79 nil (14 1 0 1 nil))
       ("a\n    b\n    c\nd" (progn (setq selective-display 2) (setq buffer-display-table indent-test-dt)
                                   (set-window-buffer nil (current-buffer)))
        1 14 79 nil (14 4 0 4 nil))
       ("a\n b\nc" (setq selective-display 2) 1 7 79 nil (7 1 2 0 nil)) ; too little indentation
       ("ab\rcd\nef" (setq selective-display t) 1 6 79 nil (6 2 0 2 nil))
       ("ab\rcd\nef" (progn (setq selective-display t) (setq buffer-display-table indent-test-dt)
                            (set-window-buffer nil (current-buffer)))
        1 6 79 nil (6 5 0 5 nil))
       ("ab\rcd\nef" nil 1 6 79 nil (6 6 0 6 nil))
       ("abc" (overlay-put (make-overlay 1 2) 'before-string "12345") 1 4 79 nil (4 8 0 7 nil))
       ("abcdef" (put-text-property 2 4 'invisible t) 1 7 79 nil (7 4 0 3 nil))
       ("abcdef" (compose-region-internal 2 5 nil nil) 1 7 79 nil (7 4 0 3 nil))))))

(define-test compute-motion-stop-coordinates
  (editing-test-in-buffer
   (make-string 30 ?x) nil
   (lambda ()
     (setq truncate-partial-width-windows nil)
     ;; Each row: START-COORDS, TO, STOP-COORDS, WIDTH and the result.
     (editing-test-rows
      (lambda (row) (compute-motion 1 (car row) (nth 1 row) (nth 2 row) (nth 3 row) nil nil))
      '(((0 . 0) 31 (5 . 1) 10 (16 5 1 4 nil))      ; the screen position comes first
        ((0 . 0) 31 (0 . 2) 10 (21 0 2 10 t))
        ((3 . 2) 5 (100 . 100) 79 (5 7 2 7 nil))))  ; the start shifts everything
     ;; Truncated because the width is partial: one screen line.
     (setq truncate-partial-width-windows 50)
     (check (equal (compute-motion 1 '(0 . 0) 31 '(100 . 100) 10 nil nil) '(31 10 0 10 nil))))))

(define-test compute-motion-errors
  (editing-test-in-buffer
   "abc" nil
   (lambda ()
     (editing-test-rows
      (lambda (row) (editing-test-error (car row)))
      '(((compute-motion 1 '(0 . 0) 10 nil nil nil nil) args-out-of-range)
        ((compute-motion 0 '(0 . 0) 2 nil nil nil nil) args-out-of-range)
        ((compute-motion 1 '(0 . 0) 2 nil nil '(-1 . 0) nil) args-out-of-range)
        ((compute-motion 1 '(0 . 0) 2 nil nil '(0 . -1) nil) args-out-of-range)
        ((compute-motion 1 '(0 . 0) 2 nil nil '(0 . 2147483648) nil) args-out-of-range)
        ((compute-motion 1 'x 2 nil nil nil nil) wrong-type-argument)
        ((compute-motion 1 '(a . 0) 2 nil nil nil nil) wrong-type-argument)
        ((compute-motion 1 '(0 . 0) 2 '(0 . b) nil nil nil) wrong-type-argument)
        ((compute-motion 1 '(0 . 0) 2 nil 'w nil nil) wrong-type-argument)
        ((compute-motion 1 '(0 . 0) 2 nil nil 'o nil) wrong-type-argument)
        ((compute-motion 1 '(0 . 0) 2 nil nil nil 'win) wrong-type-argument)
        ((compute-motion 'p '(0 . 0) 2 nil nil nil nil) wrong-type-argument)))
     (narrow-to-region 2 3)
     (check-error args-out-of-range (compute-motion 1 '(0 . 0) 2 nil nil nil nil))
     (check (equal (car (compute-motion 2 '(0 . 0) 3 nil nil nil nil)) 3)))))

(define-test column-byte-code
  ;; The byte-code operations reach the primitives through their cells.
  (editing-test-in-buffer
   "a\tb" nil
   (lambda ()
     (check (= (funcall (make-byte-code 0 "\151\207" [] 1)) 9))
     (setq indent-tabs-mode nil)
     (check (= (funcall (make-byte-code 0 "\300\152\207" [12] 2)) 12))
     (check (equal (buffer-string) "a\tb   ")))))

;;; indent_motion_test.ol ends here
