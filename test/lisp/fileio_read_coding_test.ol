;;; fileio_read_coding_test.ol --- insert-file-contents: change calls, the coding choice, hooks, handlers  -*- lexical-binding: t -*-

(load (concat harness-fixtures "fileio-helpers.ol") nil t)

(define-test one-after-change-call
  (let ((f (fio-put (fio-file "big") (make-string 100000 ?x)))
        (calls nil))
    (fio-in-buffer
      (insert "ab")
      (goto-char 2)
      (let ((after-change-functions (list (lambda (b e l) (setq calls (cons (list b e l) calls))))))
        (insert-file-contents f))
      (check (equal calls '((2 100002 0))))
      (check (= (buffer-size) 100002)))
    ;; Visiting runs no change hooks at all.
    (setq calls nil)
    (fio-in-buffer
      (let ((after-change-functions (list (lambda (b e l) (setq calls (cons (list b e l) calls))))))
        (insert-file-contents f t))
      (check-not calls))))

(define-test coding-choice
  (let* ((head (make-string 2000 ?h))
         (tail (make-string 5000 ?t))
         (f (fio-put (fio-file "coding") (concat head "\xc3\xa9" tail)))
         (seen nil))
    (let ((set-auto-coding-function
           (lambda (name size)
             (setq seen (list name size (buffer-size) (char-after (point-min)) (char-before (point-max))))
             nil)))
      ;; An empty buffer shows the whole text; a non-empty one 1024 bytes of
      ;; head and 3072 of tail.
      (fio-in-buffer
        (insert-file-contents f)
        (check (equal seen (list f 7002 7002 ?h ?t)))
        (check (= (buffer-size) 7001))
        (check (eq (char-after 2001) #xe9)))
      (fio-in-buffer
        (insert "x")
        (insert-file-contents f)
        (check (equal seen (list f 4096 4096 ?h ?t)))
        (check (= (buffer-size) 7002))))
    ;; The chooser's answer decides the decoding and last-coding-system-used.
    (let ((set-auto-coding-function (lambda (_name _size) 'latin-1)))
      (fio-in-buffer
        (insert-file-contents f)
        (check (eq (char-after 2001) #xc3))
        (check (eq (coding-system-base last-coding-system-used) 'iso-latin-1))))
    (let ((coding-system-for-read 'no-conversion))
      (fio-in-buffer
        (insert-file-contents f)
        (check (= (buffer-size) 7002))))
    (let ((set-auto-coding-function (lambda (_n _s) 'no-such-coding)))
      (fio-in-buffer
        (check (eq (car (fio-error (lambda () (insert-file-contents f)))) 'coding-system-error))))))

(define-test insert-hooks
  ;; The shipped format-decode knows no format, and the hooks after it run.
  (let ((f (fio-put (fio-file "hooks") "abcdef")))
    (let ((after-insert-file-functions
           (list (lambda (n) (delete-region (point) (+ (point) 2)) (- n 2)))))
      (fio-in-buffer
        (check (equal (insert-file-contents f) (list f 4)))
        (check (equal (buffer-string) "cdef"))))
    (let ((after-insert-file-functions (list (lambda (_n) 'bad))))
      (fio-in-buffer
        (check (equal (fio-error (lambda () (insert-file-contents f)))
                      '(wrong-type-argument inserted-chars bad))))))
  ;; Writing with a file format set adds nothing.
  (let ((f (fio-file "formatted")))
    (fio-in-buffer
      (insert "text")
      (setq buffer-file-format '(some-format))
      (write-region nil nil f nil 'quiet)
      (erase-buffer)
      (insert-file-contents f)
      (check (equal (buffer-string) "text")))))

(define-test handler
  (let ((file-name-handler-alist
         (list (cons "\\`/h:" (lambda (op &rest args)
                                  (if (eq op 'insert-file-contents)
                                      (list 'handled op (car args))
                                    (let ((file-name-handler-alist nil)) (apply op args)))))))
        (string-match-was (symbol-function 'string-match)))
    (fset 'string-match (lambda (_re s &rest _) (and (> (length s) 2) (equal (substring s 0 3) "/h:") 0)))
    (unwind-protect
        (fio-in-buffer
          (check (equal (insert-file-contents "/h:x" t) '(handled insert-file-contents "/h:x")))
          (check-not buffer-file-name)
          (check-not (buffer-modified-p)))
      (if string-match-was (fset 'string-match string-match-was) (fmakunbound 'string-match)))))

;;; fileio_read_coding_test.ol ends here

(define-test raw-bytes-among-ascii-runs
  ;; Read as raw text into a multibyte buffer, runs of ASCII bytes are moved
  ;; whole: a byte of 128 or above at any offset of a run, and a run ending
  ;; at any distance from the end, still becomes its raw-byte character.
  (dolist (len '(7 8 9 16 17 33))
    (let ((at 0))
      (while (< at len)
        (let* ((bytes (let ((s (make-string len ?a)))
                        (setq s (string-to-unibyte s))
                        (aset s at #xe9)
                        s))
               (f (fio-put (fio-file "raw") bytes)))
          (fio-in-buffer
            (let ((coding-system-for-read 'raw-text))
              (insert-file-contents f))
            (check (equal (buffer-string) (string-to-multibyte bytes)))))
        (setq at (1+ at))))))
