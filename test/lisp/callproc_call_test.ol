;;; callproc_call_test.ol --- synchronous children: destinations, input, results  -*- lexical-binding: t -*-

(defun cp--temp-dir ()
  (make-temp-file-internal (expand-file-name "callproc" (or temporary-file-directory "/tmp/")) t "" nil))

(defun cp--file-text (file)
  (save-current-buffer
    (set-buffer (get-buffer-create " cp-file"))
    (erase-buffer)
    (insert-file-contents file)
    (buffer-string)))

(defun cp--in-buffer (thunk)
  "Call THUNK in a fresh empty buffer; return (RESULT . TEXT)."
  (save-current-buffer
    (set-buffer (get-buffer-create (generate-new-buffer-name "cp")))
    (let ((r (funcall thunk))) (cons r (buffer-string)))))

(defconst cp--script "echo out; echo err >&2; exit 2")

(define-test call-process-destinations
  (let* ((dir (cp--temp-dir))
         (default-directory (file-name-as-directory dir))
         ;; (DESTINATION RESULT INSERTED)
         (cases (list (list nil 2 "")
                      (list t 2 "out\nerr\n")
                      (list '(t nil) 2 "out\n")
                      (list '(t) 2 "out\nerr\n")
                      (list '(t "errors") 2 "out\n")
                      (list '(:file "output") 2 "")
                      (list '(nil "errors") 2 ""))))
    (while cases
      (let* ((c (car cases))
             (r (cp--in-buffer (lambda () (call-process "sh" nil (car c) nil "-c" cp--script)))))
        (check (equal (list (car c) (car r) (cdr r)) c)))
      (setq cases (cdr cases)))
    (check (equal (cp--file-text (expand-file-name "output" dir)) "out\nerr\n"))
    (check (equal (cp--file-text (expand-file-name "errors" dir)) "err\n"))
    ;; A buffer named as the destination, made when missing.
    (call-process "sh" nil "cp-named" nil "-c" "echo named")
    (check (equal (save-current-buffer (set-buffer "cp-named") (buffer-string)) "named\n"))
    (delete-file (expand-file-name "output" dir))
    (delete-file (expand-file-name "errors" dir))
    (delete-directory dir)))

(define-test call-process-input-and-results
  (let* ((dir (cp--temp-dir))
         (input (expand-file-name "input" dir)))
    (write-region "from a file\n" nil input nil 'silent)
    (check (equal (cp--in-buffer (lambda () (call-process "cat" input t))) '(0 . "from a file\n")))
    (check (equal (cp--in-buffer (lambda () (call-process "cat" nil t))) '(0 . "")))
    (check (equal (call-process "sh" nil nil nil "-c" "kill -9 $$") "Killed"))
    (check (equal (condition-case e (call-process "cat" (expand-file-name "missing" dir)) (file-error (nth 1 e)))
                  "Opening process input file"))
    (check (equal (condition-case e (call-process "no-such-program-anywhere") (file-error (nth 1 e)))
                  "Searching for program"))
    (check-error wrong-type-argument (call-process 'sh))
    (check-error wrong-type-argument (call-process "sh" nil nil nil 5))
    (delete-file input)
    (delete-directory dir)))

(define-test call-process-without-waiting
  (let* ((dir (cp--temp-dir))
         (temporary-file-directory (file-name-as-directory dir))
         (before (length (directory-files temporary-file-directory))))
    ;; The integer form returns at once; its temporary input file lives
    ;; until the child is reaped.
    (check-not (call-process-region "data" nil "sh" nil 0 nil "-c" "sleep 0.3; cat >/dev/null"))
    (check (> (length (directory-files temporary-file-directory)) before))
    (let ((n 0))
      (while (and (< n 100) (> (length (directory-files temporary-file-directory)) before))
        (accept-process-output nil 0.05)
        (setq n (1+ n))))
    (check (equal (length (directory-files temporary-file-directory)) before))
    (check-not (call-process "true" nil 0))
    (delete-directory dir)))

(define-test call-process-region-input
  ;; The output goes in at point.
  (save-current-buffer
    (set-buffer (get-buffer-create "cp-region"))
    (erase-buffer)
    (insert "abc région\n")
    (goto-char 1)
    (call-process-region 1 4 "cat" nil t)
    (check (equal (buffer-string) "abcabc région\n"))
    (erase-buffer)
    (insert "abc\n")
    (narrow-to-region 1 2)
    (call-process-region nil nil "cat" t t)
    (widen)
    (check (equal (buffer-string) "abc\n"))
    (erase-buffer)
    (call-process-region 1 1 "wc" nil t nil "-c")
    (call-process-region "" nil "wc" nil t nil "-c")
    (check (equal (buffer-string) "0\n0\n"))
    (erase-buffer)
    (call-process-region "given" nil "cat" nil t)
    (check (equal (buffer-string) "given"))))

;; Arguments are C strings: an argument coding that is not ASCII-compatible
;; gives way to its raw-text variant, so ASCII arguments stay readable.
(define-test call-process-argument-coding-stays-ascii-compatible
  (dolist (row '((utf-16le "a-b" "a-b") (utf-8 "a\u00e9" "a\303\251") (latin-1 "a\u00e9" "a\351")))
    (let ((out (cp--in-buffer
                (lambda ()
                  (let ((coding-system-for-write (car row)) (coding-system-for-read 'no-conversion)
                        (default-directory "/tmp/"))
                    (call-process "printf" nil t nil "%s" (string-to-multibyte (nth 1 row))))))))
      (check (equal (list (car row) (string-to-unibyte (cdr out))) (list (car row) (nth 2 row)))))))

;; With `inherit-process-coding-system' the buffer keeps the coding its
;; output was read with; without it, its own.
(define-test call-process-inherits-the-coding
  (dolist (inherit '(nil t))
    (save-current-buffer
      (set-buffer (get-buffer-create (generate-new-buffer-name "inherit")))
      (setq buffer-file-coding-system 'utf-16le)
      (let ((inherit-process-coding-system inherit) (coding-system-for-read 'undecided)
            (default-directory "/tmp/"))
        (call-process "printf" nil t nil "a\\r\\nb\\r\\n"))
      (check (equal (list inherit buffer-file-coding-system (buffer-string))
                    (list inherit (if inherit last-coding-system-used 'utf-16le) "a\nb\n")))
      (check (equal (list inherit last-coding-system-used) (list inherit 'undecided-dos))))))

;; A unibyte buffer keeps the child's bytes as they came, whether a coding
;; system was chosen or not.
(define-test call-process-into-a-unibyte-buffer-keeps-the-bytes
  (dolist (read '(nil utf-8 undecided))
    (save-current-buffer
      (set-buffer (get-buffer-create (generate-new-buffer-name "unibyte")))
      (set-buffer-multibyte nil)
      (let ((coding-system-for-read read) (default-directory "/tmp/"))
        (call-process "printf" nil t nil "x\342\202\254y"))
      (check (equal (list read (buffer-string)) (list read "x\342\202\254y"))))))
