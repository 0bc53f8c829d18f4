;;; coding_position_test.ol --- unencodable positions and the coding systems of operations  -*- lexical-binding: t -*-

(load (expand-file-name "coding-helpers.ol" harness-fixtures) nil t)

(define-test unencodable-positions
  (let ((s (string ?a #xE9 ?b #xE9 ?c #xE9)))
    (dolist (row '((nil 1) (3 (1 3 5)) (2 (1 3)) (0 (1 3 5))))
      (check (equal (unencodable-char-position 0 6 'us-ascii (car row) s) (nth 1 row))))
    (check-not (unencodable-char-position 0 6 'raw-text nil s))
    (check-not (unencodable-char-position 0 6 'iso-latin-1 nil s))
    (check (equal (unencodable-char-position 2 nil 'us-ascii 0 s) '(3 5)))
    (check-error wrong-type-argument (unencodable-char-position 0 6 'us-ascii -1 s))
    (check-error args-out-of-range (unencodable-char-position 0 9 'us-ascii nil s)))
  (check-not (unencodable-char-position 0 3 'us-ascii nil "abc"))
  (cq-with-buffer
    (insert ?a #xE9 ?b)
    (goto-char 2)
    (insert "\u3042")
    (check (equal (unencodable-char-position (point-min) (point-max) 'iso-latin-1 0) '(2)))
    (check (equal (unencodable-char-position (point-min) (point-max) 'us-ascii 0) '(2 3))))
  (check-error coding-system-error (unencodable-char-position 0 1 'cq-none nil "a")))

(define-test operation-coding-systems
  (let ((file-coding-system-alist '(("\\.jis\\'" . iso-2022-jp) ("\\.pair\\'" . (utf-8 . latin-1))))
        (network-coding-system-alist `((8080 . utf-8) (8081 . cq-choose) (8082 . 42)))
        (process-coding-system-alist '(("sh" . cq-choose))))
    (defun cq-choose (args) (if (memq 8081 args) 'big5 (list 'seen args)))
    (dolist (row '(((open-network-stream "n" nil "host" 8080) (utf-8 . utf-8))
                   ((open-network-stream "n" nil "host" 8081) (big5 . big5))
                   ((open-network-stream "n" nil "host" 8082) nil)
                   ((open-network-stream "n" nil "host" 9999) nil)
                   ((open-network-stream "n" nil "host" t) nil)))
      (check (equal (apply #'find-operation-coding-system (car row)) (nth 1 row))))
    (check (equal (find-operation-coding-system 'insert-file-contents (cons "/a.pair" (current-buffer)))
                  (if (fboundp 'string-match) '(utf-8 . latin-1) nil))))
  (put 'cq-op 'target-idx 1)
  (dolist (row '(((insert-file-contents) "Too few arguments")
                 ((cq-unmarked "x") "Invalid first argument")
                 ((cq-op "x") "Too few arguments for operation `cq-op'")
                 ((write-region 1 2 3) "Invalid argument 3 of operation `write-region'")
                 ((open-network-stream "n" nil "h" "port") nil)
                 ((open-network-stream "n" nil "h" 1.5) "Invalid argument 4 of operation `open-network-stream'")
                 ((call-process 7) "Invalid argument 1 of operation `call-process'")))
    (let ((text-quoting-style 'grave))
      (check (equal (condition-case err (progn (apply #'find-operation-coding-system (car row)) nil)
                      (error (nth 1 err)))
                    (nth 1 row))))))

;;; coding_position_test.ol ends here
