;;; ccl_coding_test.ol --- coding systems of the `ccl' type through the conversion drivers  -*- lexical-binding: t -*-

(load (concat harness-fixtures "ccl-coding-helpers.ol") nil t)

(define-test ccl-coding
  (let ((bytes (apply #'concat (make-list 11 (apply #'unibyte-string (mapcar (lambda (k) (% (* k 37) 256)) (ccl-range 0 99)))))))
    (check (equal (decode-coding-string "a\200\377b" 'ccl-c-test) (string ?a #x180 #x1ff ?b)))
    (check (equal (decode-coding-string bytes 'ccl-c-test) (ccl-c-expected bytes)))
    (check (equal (encode-coding-string (ccl-c-expected bytes) 'ccl-c-test) bytes))
    (check (equal (encode-coding-string (string ?a #x180 #x1ff) 'ccl-c-test) "a\200\377"))
    ;; Blocks of every size from 1 to 16 decode as the whole does.
    (let ((text (substring bytes 0 50)) (whole (decode-coding-string (substring bytes 0 50) 'ccl-c-test)))
      (dotimes (k 16)
        (let ((size (1+ k)) (pos 0) (parts nil))
          (while (< pos (length text))
            (setq parts (cons (decode-coding-string (substring text pos (min (length text) (+ pos size))) 'ccl-c-test)
                              parts))
            (setq pos (+ pos size)))
          (check (equal (list size (apply #'concat (nreverse parts))) (list size whole))))))))

;;; ccl_coding_test.ol ends here
