;;; fileio_replace_test.ol --- insert-file-contents with REPLACE: what stays untouched  -*- lexical-binding: t -*-

(load (concat harness-fixtures "fileio-helpers.ol") nil t)

(define-test identical-file-changes-nothing
  (let ((f (fio-put (fio-file "same") "alpha\nbeta\ngamma\n")))
    (fio-in-buffer
      (insert "alpha\nbeta\ngamma\n")
      (put-text-property 7 11 'face 'bold)
      (let ((m (copy-marker 9))
            (undo buffer-undo-list)
            (ticks (list (buffer-modified-tick) (buffer-chars-modified-tick))))
        (goto-char 3)
        (check (equal (insert-file-contents f nil nil nil t) (list f 0)))
        (check (= (marker-position m) 9))
        (check (eq (get-text-property 8 'face) 'bold))
        (check (eq buffer-undo-list undo))
        (check (equal (list (buffer-modified-tick) (buffer-chars-modified-tick)) ticks))
        (check (= (point) 3))))))

(define-test differing-middle-only
  ;; (BUFFER FILE INSERTED): only the differing middle is inserted.
  (dolist (row '(("abc\n" "abc\ndef\n" 4)
                 ("abc\ndef\n" "abc\n" 0)
                 ("one\ntwo\nthree\n" "one\nTWO\nthree\n" 3)
                 ("a\na\na\n" "a\na\n" 0)
                 ("a\na\n" "a\na\na\n" 2)
                 ("xyz" "" 0)
                 ("x\u00e9y" "x\u00e8y" 1)))
    (let ((f (fio-put (fio-file "middle") (encode-coding-string (nth 1 row) 'utf-8))))
      (fio-in-buffer
        (insert (nth 0 row))
        (let ((head (copy-marker 2)))
          (check (equal (insert-file-contents f nil nil nil t) (list f (nth 2 row))))
          (check (equal (buffer-string) (nth 1 row)))
          ;; The head that equals the file is not touched.
          (when (> (length (nth 1 row)) 1)
            (check (= (marker-position head) 2))))))))

(define-test appended-tail
  (let ((f (fio-put (fio-file "tail") "first\nsecond\n")))
    (fio-in-buffer
      (insert "first\n")
      (let ((m (copy-marker 4)) (calls nil))
        (let ((after-change-functions (list (lambda (b e l) (setq calls (cons (list b e l) calls))))))
          (check (equal (insert-file-contents f nil nil nil t) (list f 7))))
        (check (equal calls '((7 14 0))))
        (check (= (marker-position m) 4))
        (check (equal (buffer-string) "first\nsecond\n"))))))

(define-test decoded-comparison
  ;; A UTF-16 file is compared after decoding: the head stays.
  (let ((f (fio-put (fio-file "utf16") (encode-coding-string "head-OLD-tail" 'utf-16be-with-signature))))
    (fio-in-buffer
      (insert "head-new-tail")
      (let ((m (copy-marker 3))
            (coding-system-for-read 'utf-16))
        (check (equal (insert-file-contents f nil nil nil t) (list f 3)))
        (check (equal (buffer-string) "head-OLD-tail"))
        (check (= (marker-position m) 3))
        (check (eq (coding-system-base last-coding-system-used) 'utf-16be-with-signature))))
    (fio-in-buffer
      (insert "head-OLD-tail")
      (let ((coding-system-for-read 'utf-16) (tick (buffer-chars-modified-tick)))
        (check (equal (insert-file-contents f nil nil nil t) (list f 0)))
        (check (= (buffer-chars-modified-tick) tick))))))

;;; fileio_replace_test.ol ends here
