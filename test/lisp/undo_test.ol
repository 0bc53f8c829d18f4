;;; undo_test.ol --- the entries changes put on the undo list, and its trimming  -*- lexical-binding: t -*-

(defvar undo-test-serial 0)
(defun undo-test-buffer (text)
  "Make a fresh buffer current holding TEXT, modified, its undo list at a boundary."
  (setq undo-test-serial (1+ undo-test-serial))
  (set-buffer (get-buffer-create (concat "undo-test-" (number-to-string undo-test-serial))))
  (insert "-" text)
  (delete-region 1 2)
  (setq buffer-undo-list (list nil))
  (current-buffer))

(defun undo-test-done ()
  (kill-buffer (current-buffer))
  (set-buffer "*scratch*"))

(define-test insertions
  (undo-test-buffer "0123456789abcdef")
  ;; Typing at 10 after a boundary made there: one entry.
  (goto-char 10)
  (undo-boundary)
  (insert "x") (insert "y") (insert "z")
  (check (equal buffer-undo-list '((10 . 13) nil)))
  ;; Point elsewhere before the group began is recorded behind it.
  (goto-char 5)
  (undo-boundary)
  (goto-char 10)
  (insert "abc")
  (check (equal (car buffer-undo-list) '(10 . 13)))
  (check (equal (car (cdr buffer-undo-list)) 5))
  ;; An insertion elsewhere is a new entry; none is recorded with undo off.
  (goto-char 1)
  (insert "q")
  (check (equal (car buffer-undo-list) '(1 . 2)))
  (setq buffer-undo-list t)
  (insert "more")
  (check (eq buffer-undo-list t))
  (check-not (undo-boundary))
  (check (eq buffer-undo-list t))
  (undo-test-done))

(define-test deletions
  (dolist (row '((11 ("9" . -10)) (10 ("9" . 10)) (1 ("9" . 10))))
    (undo-test-buffer "012345678901234")
    (goto-char (car row))
    (undo-boundary)
    (goto-char (car row))
    (delete-region 10 11)
    (check (equal (car buffer-undo-list) (car (cdr row))))
    (undo-test-done)))

(define-test marker-adjustments
  (undo-test-buffer "0123456789abcdef")
  (let ((before (copy-marker 5))                 ; outside the range: nothing
        (inside (copy-marker 12))
        (inside-t (copy-marker 12 t))
        (at-start (copy-marker 10))              ; moves by 0: nothing
        (at-end-t (copy-marker 14 t)))           ; advancing marker at the end: nothing
    (goto-char 1)
    (undo-boundary)
    (goto-char 1)
    (delete-region 10 14)
    (let ((deletion (car buffer-undo-list))
          (adjustments (cdr buffer-undo-list)))
      (check (equal deletion '("9abc" . 10)))
      ;; The marker entries lie just behind (older than) the deletion.
      (check (equal (assq inside adjustments) (cons inside -2)))
      (check (equal (assq inside-t adjustments) (cons inside-t 2)))
      (check-not (or (assq before adjustments) (assq at-start adjustments) (assq at-end-t adjustments)))
      (check (markerp (car (nth 0 adjustments))))
      (check (markerp (car (nth 1 adjustments))))
      (check (eq (nth 2 adjustments) 1))))        ; then point before the group
  (undo-test-done))

(define-test boundaries
  (undo-test-buffer "abc")
  (setq buffer-undo-list nil)
  (undo-boundary)
  (check-not buffer-undo-list)                   ; an empty list gets none
  (insert "d")
  (undo-boundary)
  (undo-boundary)
  (check (equal buffer-undo-list '(nil (4 . 5))))
  (check (eq undo-auto--last-boundary-cause 'explicit))
  (undo-test-done))

(define-test first-change
  ;; A fresh buffer is unmodified: its first change records (t . TIME) first.
  (set-buffer (get-buffer-create "undo-test-fresh"))
  (insert "ab")
  (check (equal buffer-undo-list '((1 . 3) (t . 0))))
  (insert "c")
  (check (equal buffer-undo-list '((1 . 4) (t . 0))))
  (undo-test-done))

(define-test inhibited-point
  (undo-test-buffer "0123456789")
  (goto-char 3)
  (undo-boundary)
  (goto-char 8)
  (let ((undo-inhibit-record-point t))
    (insert "x"))
  (check (equal buffer-undo-list '((8 . 9) nil)))
  (undo-test-done))

;; --- Trimming by the collector ------------------------------------------------------

(defun undo-test-groups (sizes)
  "An undo list of change groups of SIZES bytes each (newest first) by the size rule:
each group is one deletion entry, which costs 63 bytes plus its length."
  (let ((list nil))
    (dolist (size (reverse sizes))
      (setq list (cons nil (cons (cons (make-string (- size 63) ?x) 1) list))))
    (cdr list)))

(defun undo-test-trim (sizes)
  "How many groups of a list of SIZES the collector keeps."
  (undo-test-buffer "")
  ;; The first group also holds the insertion the buffer change below extends,
  ;; so the list's size is not changed by it.
  (setq buffer-undo-list (cons (cons 1 1) (undo-test-groups sizes)))
  (goto-char 1)
  (insert "x")
  (garbage-collect)
  (let ((groups 1) (list buffer-undo-list))
    (while list
      (if (null (car list)) (setq groups (1+ groups)))
      (setq list (cdr list)))
    (undo-test-done)
    groups))

(define-test truncation
  ;; Each row: undo-limit, undo-strong-limit, group sizes, groups kept.
  (dolist (row '((160000 240000 (50000 50000 50000 50000 50000 50000 50000) 4)
                 (160000 240000 (100000 100000 100000) 2)
                 (160000 240000 (300000 1000 1000) 1)           ; the newest group is always kept
                 (1000000 240000 (100000 100000 100000 100000) 2) ; the strong limit stops first
                 (160000 240000 (1000 1000 1000) 3)              ; under the limits: unchanged
                 (160000 240000 (1000) 1)))
    (let ((undo-limit (nth 0 row)) (undo-strong-limit (nth 1 row)))
      (check (= (undo-test-trim (nth 2 row)) (nth 3 row))))))

(define-test outer-limit
  (let ((undo-outer-limit 100000) (seen nil))
    ;; A function that deals with the list stops the trimming.
    (let ((undo-outer-limit-function (lambda (size) (setq seen size) t)))
      (check (= (undo-test-trim '(300000 1000 1000)) 3))
      (check (= seen (+ 300000 32))))
    ;; One that does not: trimming goes on as usual.
    (let ((undo-outer-limit-function (lambda (_size) nil)))
      (check (= (undo-test-trim '(300000 1000 1000)) 1)))
    ;; Under the outer limit it is not called.
    (setq seen nil)
    (let ((undo-outer-limit-function (lambda (size) (setq seen size) nil)))
      (check (= (undo-test-trim '(50000 50000)) 2))
      (check-not seen))))

;;; undo_test.ol ends here

;; What one insertion at point of TEXT leaves on the undo list after a boundary.
(defun undo-test-insert (text)
  (let ((at (point)))
    (insert text)
    (list nil (cons at (point)) nil)))

(define-test boundaries-in-every-changed-buffer
  ;; Each change notes its buffer once, and none is noted with undo off;
  ;; the command loop's boundary then closes the step in each of them.
  (let* ((other (undo-test-buffer "other"))
         (off (undo-test-buffer "off"))
         (here (undo-test-buffer "here"))
         (undo-auto--undoably-changed-buffers nil)
         other-list here-list)
    (set-buffer off)
    (setq buffer-undo-list t)
    (insert "x")
    (set-buffer other)
    (setq other-list (undo-test-insert "ab"))
    (set-buffer here)
    (setq here-list (undo-test-insert "c"))
    (check (equal undo-auto--undoably-changed-buffers (list here other)))
    (undo-auto--add-boundary)
    (check (null undo-auto--undoably-changed-buffers))
    (check (equal buffer-undo-list here-list))
    (set-buffer other)
    (check (equal buffer-undo-list other-list))
    ;; A buffer killed since its change is passed over.
    (insert "d")
    (kill-buffer other)
    (set-buffer here)
    (undo-auto--add-boundary)
    (check (null undo-auto--undoably-changed-buffers))
    (kill-buffer off)
    (undo-test-done)))
