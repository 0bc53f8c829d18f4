;;; character_width_test.ol --- columns of characters and the width table  -*- lexical-binding: t -*-

(load (concat harness-fixtures "buffer-helpers.ol") nil t)
(defun width-test--buffer () (set-buffer (buffer-test-new " width-test-")))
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

;;; character_width_test.ol ends here
