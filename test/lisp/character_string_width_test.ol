;;; character_string_width_test.ol --- columns of strings, and display tables  -*- lexical-binding: t -*-

;; A display table as the display code makes them: six extra slots; the
;; display code also defines the standard one.
(put 'display-table 'char-table-extra-slots 6)
(defvar standard-display-table nil)

(load (concat harness-fixtures "buffer-helpers.ol") nil t)
(defun width-test--buffer () (set-buffer (buffer-test-new " width-test-")))
(defun width-test--done ()
  (kill-buffer (current-buffer))
  (set-buffer "*scratch*"))

(define-test display-table-widths
  (let ((dt (make-char-table 'display-table)))
    (aset dt ?a (vector ?x ?y ?z))
    (aset dt ?b [])
    (aset dt ?c (vector (cons #x4e00 3) (+ ?w (ash 5 22)) 'junk (cons ?v #x100000) (ash 1 42)))
    (aset dt ?d "not a vector")
    (aset dt ?e (vector ?\t))
    (aset dt #x4e00 (vector ?q))
    (width-test--buffer)
    (setq buffer-display-table dt)
    ;; Each row: the character and its width under the table.
    (let ((rows '((?a 3) (?b 0) (?c 3) (?d 1) (?e 8) (#x4e00 1) (?f 1))))
      (while rows
        (check (equal (list (car rows) (char-width (car (car rows)))) (list (car rows) (nth 1 (car rows)))))
        (setq rows (cdr rows))))
    (check (= (string-width "abc") 6))
    ;; A glyph's own width comes from the rules, not from the table again.
    (aset dt ?g (vector #x4e00))
    (check (= (char-width ?g) 2))
    ;; The standard table serves when the buffer has none, not over it.
    (setq buffer-display-table nil)
    (check (= (char-width ?a) 1))
    (let ((standard-display-table dt))
      (check (= (char-width ?a) 3))
      (setq buffer-display-table (make-char-table 'display-table))
      (check (= (char-width ?a) 1)))
    ;; A char-table of another kind is no display table.
    (setq buffer-display-table (make-char-table 'other))
    (set-char-table-range buffer-display-table ?a [?x ?y])
    (check (= (char-width ?a) 1))
    (width-test--done)))

(define-test string-width-ranges
  ;; Each row: the string, FROM, TO and the width.
  (let ((rows (list (list "" nil nil 0)
                    (list "abc" nil nil 3)
                    (list (string ?a #x4e00 #x301 ?b) nil nil 4)
                    (list (string ?a #x4e00 #x301 ?b) 1 nil 3)
                    (list (string ?a #x4e00 #x301 ?b) 1 2 2)
                    (list (string ?a #x4e00 #x301 ?b) -2 nil 1)
                    (list (string ?a #x4e00 #x301 ?b) 0 -1 3)
                    (list "a\nb" nil nil 2)
                    (list (string 1 ?x) nil nil 3)     ; `ctl-arrow' is t by default
                    (list (unibyte-string #x85 ?a) nil nil 5)
                    (list (string (unibyte-char-to-multibyte #xff)) nil nil 4))))
    (while rows
      (let ((row (car rows)))
        (check (equal (list row (string-width (car row) (nth 1 row) (nth 2 row))) (list row (nth 3 row)))))
      (setq rows (cdr rows))))
  (check-error wrong-type-argument (string-width 'abc))
  (check-error wrong-type-argument (string-width [?a]))
  (check-error args-out-of-range (string-width "abc" 0 4))
  (check-error args-out-of-range (string-width "abc" 2 1))
  (check-error args-out-of-range (string-width "abc" -4)))

;;; character_string_width_test.ol ends here
