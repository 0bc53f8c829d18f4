;;; fileio_write_annotations_test.ol --- write-region: annotations and the coding system chosen  -*- lexical-binding: t -*-

(load (concat harness-fixtures "fileio-helpers.ol") nil t)

(define-test annotations
  (let ((f (fio-file "annot")) (post nil))
    (fio-in-buffer
      (insert "0123456789")
      (let ((coding-system-for-write 'no-conversion))
        (let ((write-region-annotate-functions
               (list (lambda (_s _e) '((3 . "<a>") (8 . "<c>")))
                     (lambda (_s _e) '((5 . "<b>") (11 . "<end>"))))))
          (write-region nil nil f nil 'quiet)
          (check (equal (fio-bytes f) "01<a>23<b>456<c>789<end>")))
        ;; START = END still writes the annotations at END.
        (let ((write-region-annotate-functions (list (lambda (_s _e) '((4 . "<here>"))))))
          (write-region 4 4 f nil 'quiet)
          (check (equal (fio-bytes f) "<here>")))
        ;; A t element runs the default value's functions there.
        (let ((saved (default-value 'write-region-annotate-functions)))
          (unwind-protect
              (progn
                (set-default 'write-region-annotate-functions (list (lambda (_s _e) '((1 . "[g]")))))
                (set (make-local-variable 'write-region-annotate-functions) (list (lambda (_s _e) '((2 . "[l]"))) t))
                (write-region 1 3 f nil 'quiet)
                (kill-local-variable 'write-region-annotate-functions)
                (check (equal (fio-bytes f) "[g]0[l]1")))
            (set-default 'write-region-annotate-functions saved)))
        ;; A function that switches buffers hands the write to that buffer,
        ;; and the post-annotation function runs there and then here.
        (let* ((other (fio-buffer))
               (here (current-buffer))
               (write-region-annotate-functions
                (list (lambda (_s _e) '((1 . "dropped")))
                      (lambda (_s _e) (set-buffer other) (insert "other text") nil)))
               (write-region-post-annotation-function
                (lambda () (setq post (cons (current-buffer) post)))))
          (write-region nil nil f nil 'quiet)
          (check (equal (fio-bytes f) "other text"))
          (check (equal post (list here other)))
          (check (eq (current-buffer) here)))
        (let ((write-region-annotate-functions (list (lambda (_s _e) 'not-a-list))))
          (check (eq (car (fio-error (lambda () (write-region nil nil f nil 'quiet)))) 'wrong-type-argument)))))))

(define-test coding
  (let ((f (fio-file "coding")))
    (fio-in-buffer
      (insert "h\u00e9\u3042\n")
      ;; (CODING BYTES): the coding chosen for writing.
      ;; An undecided end of line becomes Unix.
      (dolist (row (list (list 'utf-8 "h\xc3\xa9\xe3\x81\x82\n" 'utf-8-unix)
                         (list 'utf-16be "\0h\0\xe9\x30\x42\0\n" 'utf-16be-unix)
                         (list 'utf-16 "\xfe\xff\0h\0\xe9\x30\x42\0\n" 'utf-16-unix)
                         (list 'utf-8-dos "h\xc3\xa9\xe3\x81\x82\r\n" 'utf-8-dos)))
        (let ((coding-system-for-write (nth 0 row)))
          (write-region nil nil f nil 'quiet))
        (check (eq last-coding-system-used (nth 2 row)))
        (check (equal (fio-bytes f) (nth 1 row))))
      (let ((coding-system-for-write 'utf-16))
        (write-region 2 2 f nil 'quiet))
      (check (equal (fio-bytes f) "\xfe\xff"))
      (set (make-local-variable 'buffer-file-coding-system) 'latin-1-unix)
      (write-region 1 3 f nil 'quiet)
      (check (eq last-coding-system-used 'latin-1-unix))
      (check (equal (fio-bytes f) "h\xe9")))
    ;; A unibyte buffer is written as raw text.
    (fio-in-buffer
      (set-buffer-multibyte nil)
      (insert "\xff\x00\xfe")
      (write-region nil nil f nil 'quiet)
      (check (equal (fio-bytes f) "\xff\x00\xfe")))))

;;; fileio_write_annotations_test.ol ends here
