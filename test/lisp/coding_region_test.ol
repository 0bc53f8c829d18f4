;;; coding_region_test.ol --- converting regions: markers, destinations, post-read and pre-write functions  -*- lexical-binding: t -*-

(load (expand-file-name "coding-helpers.ol" harness-fixtures) nil t)
(load (expand-file-name "buffer-helpers.ol" harness-fixtures) nil t)

(defun cc-in-new-buffer (text thunk)
  "Call THUNK in a fresh buffer holding TEXT, point at its end; the buffer is killed after."
  (let ((buffer (buffer-test-new "cc-")))
    (unwind-protect
        (buffer-test-in buffer #'(lambda () (insert text) (funcall thunk)))
      (kill-buffer buffer))))

(defun cc-chars (s) (append s nil))

(define-test region-conversions
  (cc-in-new-buffer
   "héllo"
   (lambda ()
     ;; DESTINATION t: a string, the buffer left alone.
     (let ((bytes (encode-coding-region 2 4 'utf-8 t)))
       (check (equal bytes "\303\251l"))
       (check-not (multibyte-string-p bytes))
       (check (equal (buffer-string) "héllo")))
     ;; In place: markers at both ends stay at both ends of the new text.
     (let ((start (copy-marker 2 t)) (end (copy-marker 4)) (after (copy-marker 5)))
       (goto-char 6)
       (check (equal (encode-coding-region 2 4 'utf-8) 3))
       (check (equal (buffer-string) (string-to-multibyte "h\303\251llo")))
       (check (equal (list (marker-position start) (marker-position end) (marker-position after) (point))
                     '(2 5 6 7)))
       (check (equal (decode-coding-region 2 5 'utf-8) 2))
       (check (equal (buffer-string) "héllo"))
       (check (equal (list (marker-position start) (marker-position end) (marker-position after) (point))
                     '(2 4 5 6))))))
  ;; Into another buffer, at its point.
  (let ((other (buffer-test-new "cc-dst-")))
    (buffer-test-in other (lambda () (insert "[]") (goto-char 2)))
    (cc-in-new-buffer
     "a\303\251"
     (lambda ()
       (check (equal (decode-coding-region 1 4 'utf-8 other) 2))
       (check (equal (buffer-string) (string-to-multibyte "a\303\251")))))
    (check (equal (buffer-test-in other #'buffer-string) "[aé]"))
    (check (equal (encode-coding-string "é" 'utf-8 nil other) 2))
    (check (equal (buffer-test-in other #'buffer-string) "[\303\251aé]"))
    (kill-buffer other))
  (cc-in-new-buffer "x" (lambda () (check-error wrong-type-argument (decode-coding-region 1 2 'utf-8 7)))))

(defvar cc-calls nil)
(defun cc-post-insert (n) (setq cc-calls (cons n cc-calls)) (insert "+") (1+ n))
(defun cc-post-string (_n) "no")
(defun cc-post-name (n) (setq cc-calls (cons (buffer-name) cc-calls)) n)
(defun cc-pre-bracket (from to)
  ;; A nested conversion gets a work buffer of its own.
  (setq cc-calls (cons (list (buffer-name) (decode-coding-string "\303\251" 'cc-post2)) cc-calls))
  (goto-char from) (insert "<") (goto-char (1+ to)) (insert ">"))

(define-test post-read-conversion
  (setq cc-calls nil)
  (cs-define 'cc-post 'utf-8 '(unicode) nil nil nil)
  (coding-system-put 'cc-post :post-read-conversion 'cc-post-insert)
  (check (equal (decode-coding-string "a\303\251" 'cc-post) "+aé"))
  (check (equal cc-calls '(2)))
  ;; A non-number result: the conversion fails whole.
  (coding-system-put 'cc-post :post-read-conversion 'cc-post-string)
  (check (equal (cs-error (lambda () (decode-coding-string "\303\251" 'cc-post))) '(wrong-type-argument wholenump "no"))))

(define-test pre-write-conversion-and-work-buffers
  (setq cc-calls nil)
  (cs-define 'cc-pre 'utf-8 '(unicode) nil nil nil)
  (coding-system-put 'cc-pre :pre-write-conversion 'cc-pre-bracket)
  (cs-define 'cc-post2 'utf-8 '(unicode) nil nil nil)
  (coding-system-put 'cc-post2 :post-read-conversion 'cc-post-name)
  (check (equal (encode-coding-string "é" 'cc-pre) "<\303\251>"))
  (let ((outer (car cc-calls)) (inner (car (cdr cc-calls))))
    (check (equal (car outer) " *code-conversion-work*"))
    (check (equal (nth 1 outer) "é"))
    (check-not (equal inner " *code-conversion-work*"))
    (check-not (get-buffer inner)))
  (check (buffer-live-p (get-buffer " *code-conversion-work*")))
  ;; In place through the pre-write function.
  (cc-in-new-buffer "xéy" (lambda ()
                            (encode-coding-region 2 3 'cc-pre)
                            (check (equal (buffer-string) (string-to-multibyte "x<\303\251>y"))))))

(define-test region-detection-and-eol
  (cc-in-new-buffer
   "a\r\nb\r\n"
   (lambda ()
     (decode-coding-region 1 (point-max) 'undecided)
     (check (equal (buffer-string) "a\nb\n"))
     (check (eq last-coding-system-used 'undecided-dos))))
  (cc-in-new-buffer
   "\376\377\000a\000\r\000\n"
   (lambda ()
     (decode-coding-region 1 (point-max) 'utf-16)
     (check (equal (cc-chars (buffer-string)) '(?a ?\n)))
     (check (eq last-coding-system-used 'utf-16be-with-signature-dos)))))

;;; coding_region_test.ol ends here
