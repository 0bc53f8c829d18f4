;;; character_width_test.ol --- columns of characters and strings  -*- lexical-binding: t -*-

;; A display table as the display code makes them: six extra slots; the
;; display code also defines the standard one.
(put 'display-table 'char-table-extra-slots 6)
(defvar standard-display-table nil)

(defvar width-test--serial 0)
(defun width-test--buffer ()
  "Make a fresh empty buffer current."
  (setq width-test--serial (1+ width-test--serial))
  (set-buffer (get-buffer-create (concat " width-test-" (number-to-string width-test--serial)))))
(defun width-test--done ()
  (kill-buffer (current-buffer))
  (set-buffer "*scratch*"))

(defun width-test--char-rows (rows)
  "Check each (CHAR WIDTH-WITH-CTL-ARROW WIDTH-WITHOUT) of ROWS."
  (while rows
    (let ((row (car rows)))
      (setq ctl-arrow t)
      (let ((on (char-width (car row))))
        (setq ctl-arrow nil)
        (check (equal (list row on (char-width (car row))) (list row (nth 1 row) (nth 2 row))))))
    (setq rows (cdr rows))))

(define-test char-width-rules
  (width-test--buffer)
  (width-test--char-rows (list '(?a 1 1) '(?~ 1 1) '(?\s 1 1) '(?\n 0 0) '(1 2 4) '(31 2 4) '(127 2 4)
                               '(#x9b 4 4) '(#x80 4 4) (list #x3fff80 4 4) (list #x3fffff 4 4)
                               '(#x4e00 2 2) '(#xac00 2 2) '(#x1f600 2 2) '(#xff01 2 2)
                               '(#x301 0 0) '(#x20dd 0 0) '(#x200b 0 0) '(#xe9 1 1) '(#x3b1 1 1)))
  ;; A tab goes by a sane `tab-width'; each row: the setting and the width.
  (let ((rows '((8 8) (4 4) (1 1) (1000 1000) (0 8) (1001 8) (-3 8) (nil 8))))
    (while rows
      (setq tab-width (car (car rows)))
      (check (equal (list (car rows) (char-width ?\t) (string-width "a\tb"))
                    (list (car rows) (nth 1 (car rows)) (+ 2 (nth 1 (car rows))))))
      (setq rows (cdr rows))))
  (width-test--done)
  (check-error wrong-type-argument (char-width -1))
  (check-error wrong-type-argument (char-width (1+ (max-char))))
  (check-error wrong-type-argument (char-width "a")))

(define-test width-table-entries
  ;; The table starts from 1, with 4 for C1 controls and raw bytes.
  (check (= (char-table-range char-width-table #x61) 1))
  (check (= (char-table-range char-width-table #x85) 4))
  (check (= (char-table-range char-width-table #x3fffa0) 4))
  (check (char-table-p ambiguous-width-chars))
  ;; Entries above 1000, negative or not integers are clamped or ignored.
  (let ((char-width-table (make-char-table nil))
        (rows '((5 5) (1000 1000) (1001 1000) (99999999 1000) (-1 1000) (nil 1) (x 1))))
    (while rows
      (set-char-table-range char-width-table #xe000 (car (car rows)))
      (check (equal (list (car rows) (char-width #xe000)) (list (car rows) (nth 1 (car rows)))))
      (setq rows (cdr rows)))))

(define-test width-table-changes-are-seen
  ;; Each width is read once before the change that follows, so a stale
  ;; memory of the table would show.
  (let ((char-width-table (make-char-table nil)))
    (check (= (char-width #xe001) 1))          ; nil entries count 1
    (set-char-table-range char-width-table nil 3)
    (check (= (char-width #xe001) 3))          ; the default
    (aset char-width-table #xe001 5)
    (check (= (char-width #xe001) 5))
    (set-char-table-range char-width-table nil nil)
    (let ((parent (make-char-table nil)))
      (check (= (char-width #xe003) 1))
      (set-char-table-parent char-width-table parent)
      (aset parent #xe003 7)
      (check (= (char-width #xe003) 7))
      (set-char-table-parent char-width-table nil)
      (check (= (char-width #xe003) 1)))
    (fillarray char-width-table 9)
    (check (= (char-width #xe001) 9))
    (set-char-table-range char-width-table t 6)
    (check (= (char-width #xe001) 6))
    (let ((char-width-table (make-char-table nil 2)))
      (check (= (char-width #xe001) 2)))
    (check (= (char-width #xe001) 6))))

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

;;; character_width_test.ol ends here
