;;; editfns_insert_char_test.ol --- repeated characters and raw bytes  -*- lexical-binding: t -*-

(defvar editfns-test-log nil)

(defun editfns-test-buffer (text)
  (set-buffer (get-buffer-create "editfns-insert"))
  (delete-region (point-min) (point-max))
  (set-text-properties (point-min) (point-max) nil)
  (insert text)
  (setq editfns-test-log nil))

(defun editfns-test-prop (string prop value)
  (let ((s (copy-sequence string)))
    (put-text-property 0 (length s) prop value s)
    s))

(define-test insert-char-counts
  ;; Each row: the call, the text it leaves in an empty buffer, its value or error.
  (dolist (row '(((insert-char ?a) "a" nil)
                 ((insert-char ?a 3) "aaa" nil)
                 ((insert-char ?a 0) "" nil)
                 ((insert-char ?a -5) "" nil)
                 ((insert-char ?中 2) "中中" nil)
                 ((insert-char "a" 2) "" (wrong-type-argument characterp "a"))
                 ((insert-char ?a 2.0) "" (wrong-type-argument fixnump 2.0))
                 ((insert-char ?a (1+ most-positive-fixnum)) "" wrong-type-argument)
                 ((insert-char ?a most-positive-fixnum) "" (error "Maximum buffer size exceeded"))
                 ((insert-char ?é (1+ (/ most-positive-fixnum 2))) "" (error "Maximum buffer size exceeded"))))
    (editfns-test-buffer "")
    (let ((got (condition-case e (eval (car row) t)
                 (error (if (eq (car e) 'wrong-type-argument)
                            (if (consp (nth 2 row)) e 'wrong-type-argument)
                          e)))))
      (check (equal (list row (buffer-string) got) (list row (nth 1 row) (nth 2 row))))))
  ;; A large count arrives in pieces of whole characters, at most 4000 bytes each.
  (editfns-test-buffer "")
  (let ((after-change-functions (list (lambda (b e _l) (push (- e b) editfns-test-log)))))
    (insert-char ?中 10000))
  (check (equal (reverse editfns-test-log) '(1333 1333 1333 1333 1333 1333 1333 669)))
  (check (= (point-max) 10001))
  ;; A quit between pieces keeps the pieces already inserted.
  (editfns-test-buffer "")
  (check (eq (condition-case nil
                 (let ((after-change-functions (list (lambda (&rest _) (setq quit-flag t)))))
                   (insert-char ?x 9000))
               (quit 'quit))
             'quit))
  (check (= (buffer-size) 4000))
  ;; INHERIT takes the sticky properties of the text before.
  (editfns-test-buffer "")
  (insert (editfns-test-prop "x" 'face 'bold))
  (insert-char ?y 2 t)
  (insert-char ?z 1)
  (check (equal (list (get-text-property 2 'face) (get-text-property 3 'face) (get-text-property 4 'face))
                '(bold bold nil))))

(define-test insert-byte-forms
  ;; Each row: BYTE, COUNT, and the characters or the error data.
  (dolist (row '((65 2 (65 65))
                 (127 1 (127))
                 (128 1 (#x3fff80))
                 (200 1 (#x3fffc8))
                 (255 2 (#x3fffff #x3fffff))
                 (256 1 (args-out-of-range 256 0 255))
                 (-1 1 (args-out-of-range -1 0 255))
                 (?a 0 nil)))
    (editfns-test-buffer "")
    (let ((got (condition-case e (progn (insert-byte (nth 0 row) (nth 1 row)) (append (buffer-string) nil))
                 (args-out-of-range e))))
      (check (equal (list row got) (list row (nth 2 row))))))
  (check-error wrong-type-argument (insert-byte "a" 1))
  (check-error wrong-type-argument (insert-byte 65 1.0))
  (kill-buffer "editfns-insert"))
