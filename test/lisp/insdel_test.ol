;;; insdel_test.ol --- the change hooks and combined after-change calls  -*- lexical-binding: t -*-

(load (concat harness-fixtures "insdel-helpers.ol") nil t)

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

(define-test refilled-buffer-keeps-its-paragraph-directions
  ;; All the text replaced from the start: what was known of its paragraphs goes too.
  (insdel-test-buffer "\u05d0\u05d1\n")
  (setq cache-long-scans t)
  (let ((redisplay--inhibit-bidi nil))
    (check (eq (current-bidi-paragraph-direction) 'right-to-left))
    (erase-buffer)
    (insert "ab\n\ncd\n\n\u05d0\u05d1")
    (dolist (row '((1 left-to-right) (8 left-to-right) (10 right-to-left) (11 right-to-left)))
      (goto-char (car row))
      (check (equal (list row (current-bidi-paragraph-direction)) (list row (nth 1 row))))))
  (kill-buffer "insdel-test"))
