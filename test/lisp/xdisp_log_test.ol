;;; xdisp_log_test.ol --- the message log "*Messages*"  -*- lexical-binding: t -*-

(defun log-test--fresh ()
  "Start from no log buffer at all."
  (if (get-buffer "*Messages*") (kill-buffer "*Messages*")))

(defun log-test--text ()
  (let ((b (current-buffer)))
    (set-buffer "*Messages*")
    (prog1 (buffer-string) (set-buffer b))))

(defun log-test--log (messages)
  (log-test--fresh)
  (dolist (m messages) (message "%s" m))
  (log-test--text))

(define-test log-collapses-and-replaces
  ;; Each row: the messages in order, and the whole log they leave.
  (dolist (row '((("foo" "foo" "foo") "foo [3 times]\n")
                 (("foo" "bar" "foo") "foo\nbar\nfoo\n")
                 (("Loading x..." "Loading x...done") "Loading x...done\n")
                 (("Loading x..." "Saving y") "Loading x...\nSaving y\n")
                 (("ab..." "ab...c" "ab...c") "ab...c [2 times]\n")
                 (("abcd" "abc") "abcd\nabc\n")
                 (("abc" "abcd") "abc\nabcd\n")
                 (("foo [2 times]" "foo") "foo [3 times]\n")
                 (("foo [0 times]" "foo") "foo [0 times]\nfoo\n")
                 (("foo [2 times]x" "foo") "foo [2 times]x\nfoo\n")))
    (check (equal (list row (log-test--log (car row))) (list row (nth 1 row))))))

(define-test log-max
  (let ((message-log-max 2))
    (check (equal (log-test--log '("a" "b" "c")) "b\nc\n")))
  (let ((message-log-max 0))
    (check (equal (log-test--log '("a" "b")) "")))
  (let ((message-log-max t))
    (check (equal (log-test--log '("1" "2" "3" "4")) "1\n2\n3\n4\n")))
  (let ((message-log-max nil))
    (log-test--fresh)
    (message "nothing logged")
    (check-not (get-buffer "*Messages*")))
  (check (equal message-log-max 1000)))

(define-test log-remade-with-its-mode
  (let ((made nil))
    (fset 'messages-buffer-mode (lambda () (setq made (buffer-name))))
    (log-test--fresh)
    (message "one")
    (check (equal made "*Messages*"))
    (setq made nil)
    (message "two")
    (check-not made)                    ; only a new log gets the mode
    (kill-buffer "*Messages*")
    (message "three")
    (check (equal made "*Messages*"))
    (check (equal (log-test--text) "three\n"))
    (fmakunbound 'messages-buffer-mode)))

(define-test log-buffer-name
  (let ((messages-buffer-name "*log-test*"))
    (if (get-buffer "*log-test*") (kill-buffer "*log-test*"))
    (message "elsewhere")
    (check (equal (let ((b (current-buffer)))
                    (set-buffer "*log-test*") (prog1 (buffer-string) (set-buffer b)))
                  "elsewhere\n"))
    (kill-buffer "*log-test*"))
  (let ((messages-buffer-name 'not-a-string))
    (log-test--fresh)
    (message "fallback")
    (check (equal messages-buffer-name "*Messages*"))
    (check (equal (log-test--text) "fallback\n"))))

(define-test log-keeps-narrowing-and-point
  (log-test--log '("l1" "l2" "l3"))
  (let ((b (current-buffer)))
    (set-buffer "*Messages*")
    ;; Point in the middle stays; narrowing to the middle stays.
    (goto-char 4)
    (narrow-to-region 4 7)
    (message "l4")
    (set-buffer "*Messages*")
    (check (equal (list (point) (point-min) (point-max)) '(4 4 7)))
    (check (equal (buffer-string) "l2\n"))
    ;; Point at the end, in a log narrowed to its end, follows the new end.
    (widen)
    (narrow-to-region 4 (point-max))
    (goto-char (point-max))
    (message "l5")
    (set-buffer "*Messages*")
    (check (equal (list (point) (point-min) (point-max)) (list 16 4 16)))
    (check (eq buffer-undo-list t))
    (widen)
    (set-buffer b)))

(define-test log-unibyte-and-multibyte
  ;; A unibyte byte of 128 or more enters a multibyte log as its raw-byte character.
  (log-test--fresh)
  (message "%s" (unibyte-string ?a 200))
  (check (equal (log-test--text) (string ?a (unibyte-char-to-multibyte 200) ?\n)))
  ;; Into a unibyte log a character keeps its low 8 bits, a raw byte its byte.
  (let ((b (current-buffer)))
    (set-buffer "*Messages*")
    (erase-buffer)
    (set-buffer-multibyte nil)
    (set-buffer b))
  (message "%s" (string ?\x3b1 ?b (unibyte-char-to-multibyte 200)))
  (let ((b (current-buffer)))
    (set-buffer "*Messages*")
    (check-not enable-multibyte-characters)
    (check (equal (buffer-string) (unibyte-string #xb1 ?b #xc8 ?\n)))
    (set-buffer b)))

(define-test log-inhibit-message-still-logs
  (log-test--fresh)
  (let ((inhibit-message t)) (message "quiet"))
  (check (equal (log-test--text) "quiet\n"))
  (check (equal (current-message) nil)))

(define-test log-printed-text-ends-its-line
  ;; In a batch run the printer writes to standard error, so the log sees only messages.
  (log-test--fresh)
  (message "x")
  (princ "printed")
  (message "y")
  (check (equal (log-test--text) "x\ny\n")))

(define-test log-current-buffer-and-mark-kept
  (log-test--fresh)
  (set-buffer (get-buffer-create "log-test-other"))
  (let ((deactivate-mark 'kept))
    (message "z")
    (check (eq deactivate-mark 'kept)))
  (check (equal (buffer-name) "log-test-other"))
  (kill-buffer "log-test-other")
  (set-buffer "*scratch*"))

