;;; xdisp_batch_test.ol --- messages of batch runs on standard error  -*- lexical-binding: t -*-

(defun batch-test--sh (command)
  "The bytes COMMAND writes on its standard output."
  (let ((b (current-buffer)) (coding-system-for-read 'binary))
    (set-buffer (get-buffer-create " batch-test"))
    (erase-buffer)
    (set-buffer-multibyte nil)
    (call-process "sh" nil t nil "-c" command)
    (prog1 (buffer-string) (set-buffer b))))

(defun batch-test--stderr (locale form)
  "The standard error of a batch child under LOCALE evaluating FORM."
  (let ((file (concat (make-temp-name (expand-file-name "batch-test" temporary-file-directory)) ".ol"))
        (coding-system-for-write 'utf-8))
    (write-region (prin1-to-string form) nil file)
    (prog1 (batch-test--sh
            (concat "LC_ALL=" locale " '" (expand-file-name invocation-name invocation-directory)
                    "' --batch -l '" file "' 2>&1 >/dev/null"))
      (delete-file file))))

(define-test batch-message-lines
  ;; Unfinished batch output on standard output first gets its newline.
  (check (equal (batch-test--stderr "C.UTF-8" '(progn (princ "partial") (message "m") (message "n")))
                "\nm\nn\n"))
  ;; inhibit-message keeps a batch message off standard error (it is still logged).
  (check (equal (batch-test--stderr "C.UTF-8" '(let ((inhibit-message t)) (message "m"))) "")))

(define-test batch-message-bytes
  ;; Each row: the locale, the coding system for writing (nil: the locale's),
  ;; the text, and the encoding iconv gives the same text in.
  (dolist (row '(("C.UTF-8" nil "caf\u00e9 \u03b1" "UTF-8")
                 ("C.UTF-8" latin-1 "caf\u00e9" "ISO-8859-1")
                 ("C" latin-1 "caf\u00e9" "ISO-8859-1")
                 ("C" nil "plain" "ASCII")))
    (let* ((form (list 'let (list (list 'coding-system-for-write (list 'quote (nth 1 row))))
                       (list 'message "%s" (nth 2 row))))
           (got (batch-test--stderr (car row) form))
           (want (batch-test--sh (concat "printf '%s\\n' '" (encode-coding-string (nth 2 row) 'utf-8)
                                         "' | iconv -f UTF-8 -t " (nth 3 row)))))
      (check (equal (list row got) (list row want))))))

(define-test batch-local-variable-while-let-bound
  ;; Made local in another buffer first, so that the let binds the default value.
  (check (equal (batch-test--stderr
                 "C.UTF-8"
                 '(progn (defvar batch-test--var 1)
                         (set-buffer (get-buffer-create "other"))
                         (make-local-variable 'batch-test--var)
                         (set-buffer "*scratch*")
                         (let ((batch-test--var 2)) (make-local-variable 'batch-test--var))))
                "Making batch-test--var buffer-local while locally let-bound!\n")))
