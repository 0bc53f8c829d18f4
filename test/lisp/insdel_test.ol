;;; insdel_test.ol --- the change hooks and combined after-change calls  -*- lexical-binding: t -*-

(defvar insdel-test-log nil)

(defun insdel-test-buffer (text)
  (set-buffer (get-buffer-create "insdel-test"))
  (let ((inhibit-modification-hooks t)) (delete-region (point-min) (point-max)) (insert text))
  (setq insdel-test-log nil))

(define-test after-change-arguments
  ;; Each row: the edit on "0123456789" and the (START END OLD-LENGTH) the hook saw.
  (dolist (row '(((progn (goto-char 4) (insert "ab")) (4 6 0))
                 ((delete-region 3 7) (3 3 4))
                 ((progn (goto-char 11) (insert "x")) (11 12 0))
                 ((delete-region 1 2) (1 1 1))))
    (insdel-test-buffer "0123456789")
    (let ((after-change-functions (list (lambda (b e l) (push (list b e l) insdel-test-log)))))
      (eval (car row) t))
    (check (equal (list row insdel-test-log) (list row (list (nth 1 row))))))
  (kill-buffer "insdel-test"))

(define-test before-change-hooks-see-earlier-edits
  (insdel-test-buffer "0123456789")
  ;; The first hook inserts at the start; the second sees the range moved.
  (let ((before-change-functions
         (list (lambda (_b _e) (goto-char 1) (insert "XY"))
               (lambda (b e) (push (list b e) insdel-test-log)))))
    (delete-region 5 7))
  (check (equal insdel-test-log '((7 9))))
  ;; The deletion itself follows the moved range: "45" went, not "23".
  (check (equal (buffer-string) "XY01236789"))
  (kill-buffer "insdel-test"))

(define-test signalling-hook-is-reset
  (dolist (var '(before-change-functions after-change-functions))
    (insdel-test-buffer "abc")
    (set (make-local-variable var) (list (lambda (&rest _) (signal 'error '("boom")))))
    (check-error error (insert "x"))
    (check (equal (list var (symbol-value var)) (list var nil)))
    (kill-buffer "insdel-test")))

(define-test first-change-hook-once-per-unmodified-state
  (set-buffer (get-buffer-create "insdel-test"))
  (setq insdel-test-log nil)
  (let ((first-change-hook (list (lambda () (push 'first insdel-test-log)))))
    (insert "1")
    (insert "2")
    (delete-region 1 2)
    (check (equal insdel-test-log '(first))))
  (kill-buffer "insdel-test"))

(define-test inhibited-hooks-do-not-run
  (set-buffer (get-buffer-create "insdel-test"))
  (insert "abc")
  (setq insdel-test-log nil)
  (let ((inhibit-modification-hooks t)
        (first-change-hook (list (lambda () (push 'first insdel-test-log))))
        (before-change-functions (list (lambda (&rest _) (push 'before insdel-test-log))))
        (after-change-functions (list (lambda (&rest _) (push 'after insdel-test-log)))))
    (insert "x")
    (delete-region 1 2))
  (check (null insdel-test-log))
  (check (equal (buffer-string) "bcx"))
  (kill-buffer "insdel-test"))

(defun insdel-test-record (b e l) (push (list (current-buffer) b e l) insdel-test-log))

(define-test combined-after-change-calls
  ;; Each row: edits on "0123456789" under combining, then the one combined call.
  (dolist (row '(((delete-region 3 7) (3 3 4))
                 ((progn (delete-region 3 5) (goto-char 6) (insert "abc")) (3 9 5))
                 ((progn (goto-char 2) (insert "a") (goto-char 10) (insert "b")) (2 11 7))))
    (insdel-test-buffer "0123456789")
    (let ((after-change-functions (list #'insdel-test-record))
          (combine-after-change-calls t))
      (eval (car row) t)
      (check (null insdel-test-log))
      (setq combine-after-change-calls nil)
      (combine-after-change-execute))
    (let ((call (cdr (car insdel-test-log))))
      (check (equal (list row call) (list row (nth 1 row))))
      (check (<= (car call) (nth 1 call)))))
  ;; With an overlay in the buffer nothing is queued.
  (insdel-test-buffer "0123456789")
  (make-overlay 2 3)
  (let ((after-change-functions (list #'insdel-test-record))
        (combine-after-change-calls t))
    (delete-region 1 2))
  (check (equal (length insdel-test-log) 1))
  (kill-buffer "insdel-test"))

(define-test combined-calls-across-buffers
  (let ((a (get-buffer-create "insdel-a")) (b (get-buffer-create "insdel-b")))
    (setq insdel-test-log nil)
    (let ((after-change-functions (list #'insdel-test-record))
          (combine-after-change-calls t))
      (set-buffer a) (insert "aaa")
      (check (null insdel-test-log))
      ;; A change in another buffer first delivers the pending one.
      (set-buffer b) (insert "bb")
      (check (equal insdel-test-log (list (list a 1 4 0))))
      ;; A killed buffer's pending entries are dropped.
      (kill-buffer b)
      (setq insdel-test-log nil)
      (combine-after-change-execute)
      (check (null insdel-test-log)))
    (kill-buffer a)
    (set-buffer "*scratch*")))

(define-test read-only-buffer-and-text
  (insdel-test-buffer "0123456789")
  (put-text-property 3 5 'inhibit-read-only t)
  (setq buffer-read-only t)
  ;; Each row: the form and the error it signals, or nil when it passes.
  (dolist (row '(((insert "x") buffer-read-only)
                 ((delete-region 1 2) buffer-read-only)
                 ((barf-if-buffer-read-only) buffer-read-only)
                 ((barf-if-buffer-read-only 3) nil)
                 ((barf-if-buffer-read-only 5) buffer-read-only)
                 ((let ((inhibit-read-only t)) (barf-if-buffer-read-only 1)) nil)))
    (goto-char 1)
    (check (equal (list row (condition-case err (progn (eval (car row) t) nil) (error (car err))))
                  (list row (nth 1 row)))))
  (check-error wrong-type-argument (barf-if-buffer-read-only 'x))
  ;; Hooks do not run for a refused change, and the text is untouched.
  (let ((before-change-functions (list (lambda (&rest _) (push 'before insdel-test-log)))))
    (check-error buffer-read-only (insert "x")))
  (check (null insdel-test-log))
  (check (equal (buffer-string) "0123456789"))
  (setq buffer-read-only nil)
  (put-text-property 6 8 'read-only t)
  (check-error text-read-only (delete-region 6 7))
  ;; Under inhibit-modification-hooks the read-only checks still happen.
  (let ((inhibit-modification-hooks t))
    (check-error text-read-only (delete-region 6 7))
    (setq buffer-read-only t)
    (check-error buffer-read-only (insert "x"))
    (setq buffer-read-only nil))
  (let ((inhibit-read-only t)) (set-text-properties 1 11 nil))
  (kill-buffer "insdel-test"))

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
