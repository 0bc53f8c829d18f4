;;; insdel_edits_test.ol --- insertion and deletion seen from Lisp: forms, properties, ranges, locks  -*- lexical-binding: t -*-

(load (concat harness-fixtures "insdel-helpers.ol") nil t)

(define-test file-lock-on-first-change
  (set-buffer (get-buffer-create "insdel-test"))
  (setq insdel-test-log nil)
  (fset 'lock-file (lambda (f) (push (list 'lock f) insdel-test-log)))
  (fset 'unlock-file (lambda (f) (push (list 'unlock f) insdel-test-log)))
  (setq buffer-file-name "/tmp/insdel-visited" buffer-file-truename "/tmp/insdel-visited")
  (let ((inhibit-modification-hooks t)) (insert "quiet"))
  (check (null insdel-test-log))          ; no lock while hooks are inhibited
  (set-buffer-modified-p nil)           ; ceasing to be modified unlocks
  (check (equal insdel-test-log '((unlock "/tmp/insdel-visited"))))
  (setq insdel-test-log nil)
  (insert "a")
  (insert "b")                            ; modified already: no second lock
  (check (equal insdel-test-log '((lock "/tmp/insdel-visited"))))
  (setq insdel-test-log nil)
  (restore-buffer-modified-p nil)
  (restore-buffer-modified-p t)
  (check (equal insdel-test-log '((lock "/tmp/insdel-visited") (unlock "/tmp/insdel-visited"))))
  (fmakunbound 'lock-file)
  (fmakunbound 'unlock-file)
  (setq buffer-file-name nil buffer-file-truename nil)
  (kill-buffer "insdel-test"))

(define-test undo-notice-even-without-hooks
  (let ((saved (symbol-function 'undo-auto--undoable-change)))
    (insdel-test-buffer "abc")
    (fset 'undo-auto--undoable-change (lambda () (push 'notice insdel-test-log)))
    (setq insdel-test-log nil)
    (let ((inhibit-modification-hooks t)) (insert "x") (delete-region 1 2))
    (check (equal insdel-test-log '(notice notice)))
    (setq insdel-test-log nil buffer-undo-list t)
    (insert "y")
    (check (null insdel-test-log))       ; undo off: nobody to tell
    (fset 'undo-auto--undoable-change saved)
    (kill-buffer "insdel-test")))

(define-test insertion-forms-and-properties
  ;; Each row: multibyteness of the buffer, the string inserted, the characters then there.
  (dolist (row (list (list t (unibyte-string #xe9) '(#x3fffe9) 3)
                     (list nil (string #xe9) '(#xe9) 2)
                     (list nil (string #x3b1 ?a) '(#xb1 ?a) 3)
                     (list t (string #x3b1) '(#x3b1) 3)))
    (insdel-test-buffer "")
    (set-buffer-multibyte (car row))
    (insert (nth 1 row))
    (check (equal (list row (mapcar #'identity (buffer-string)) (position-bytes (point-max)))
                  (list row (nth 2 row) (nth 3 row))))
    (set-buffer-multibyte t))
  ;; Nothing to insert: no hook runs.
  (insdel-test-buffer "abc")
  (let ((before-change-functions (list (lambda (&rest _) (push 'before insdel-test-log))))
        (after-change-functions (list (lambda (&rest _) (push 'after insdel-test-log)))))
    (insert "")
    (insert)
    (check (null insdel-test-log)))
  ;; A marker at point stays before `insert' and ends after `insert-before-markers'.
  (goto-char 2)
  (let ((m (copy-marker 2)))
    (insert "x")
    (check (= (marker-position m) 2))
    (goto-char 2)
    (insert-before-markers "y")
    (check (= (marker-position m) 3)))
  ;; Next to propertied text: nothing without inheritance, the sticky ones with.
  (insdel-test-buffer "ab")
  (put-text-property 1 3 'face 'bold)
  (goto-char 3)
  (insert-and-inherit "d")
  (insert "c")
  (check (equal (list (get-text-property 3 'face) (get-text-property 4 'face)) '(bold nil)))
  (kill-buffer "insdel-test"))

(define-test deletion-ranges
  ;; Each row: the range deleted from "0123456789" with point at 6, the text and point after.
  (dolist (row '(((2 4) "03456789" 4)
                 ((5 8) "0123789" 5)
                 ((7 11) "012345" 6)
                 ((4 4) "0123456789" 6)
                 ((9 3) "0189" 3)))
    (insdel-test-buffer "0123456789")
    (goto-char 6)
    (apply #'delete-region (car row))
    (check (equal (list row (buffer-string) (point)) (list row (nth 1 row) (nth 2 row)))))
  ;; The whole accessible text of a narrowed buffer: the rest stays.
  (insdel-test-buffer "0123456789")
  (narrow-to-region 3 6)
  (delete-region (point-min) (point-max))
  (check (equal (list (point-min) (point-max)) '(3 3)))
  (widen)
  (check (equal (buffer-string) "0156789"))
  (kill-buffer "insdel-test"))
