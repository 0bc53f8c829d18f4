;;; fileio_write_test.ol --- write-region: appending, offsets, annotations, coding, visiting  -*- lexical-binding: t -*-

(load (concat harness-fixtures "fileio-helpers.ol") nil t)

(define-test append-modes
  (let ((f (fio-file "append")))
    ;; (APPEND TEXT FILE-AFTER) starting from "0123456789".
    (dolist (row '((nil "ab" "ab")
                   (t "ab" "0123456789ab")
                   (3 "ab" "012ab56789")
                   (12 "ab" "0123456789\0\0ab")
                   (0.0 "ab" "ab23456789")))
      (fio-put f "0123456789")
      (let ((coding-system-for-write 'no-conversion))
        (write-region (nth 1 row) nil f (nth 0 row) 'quiet))
      (check (equal (fio-bytes f) (nth 2 row))))
    (check (equal (fio-error (lambda () (write-region "x" nil f -1)))
                  '(wrong-type-argument file-offset -1)))))

(define-test regions-and-strings
  (let ((f (fio-file "region")))
    (fio-in-buffer
      (insert "abcdefgh")
      (narrow-to-region 3 5)
      (let ((coding-system-for-write 'no-conversion))
        ;; START nil writes the whole buffer, narrowing or not.
        (write-region nil nil f nil 'quiet)
        (check (equal (fio-bytes f) "abcdefgh"))
        (write-region 4 5 f nil 'quiet)
        (check (equal (fio-bytes f) "d"))
        (check (equal (fio-error (lambda () (write-region 1 5 f nil 'quiet)))
                      (list 'args-out-of-range (current-buffer) 1 5)))
        (check (= (point-min) 3))))
    ;; A gap inside the region: the text is written whole.
    (fio-in-buffer
      (insert "0123456789")
      (goto-char 5)
      (insert "X")
      (let ((coding-system-for-write 'no-conversion))
        (write-region 2 9 f nil 'quiet))
      (check (equal (fio-bytes f) "123X456")))))

(define-test mustbenew
  (let ((f (fio-put (fio-file "new") "old"))
        (asked nil)
        (shipped-read-event (symbol-function 'read-event)))
    (check (equal (fio-error (lambda () (write-region "x" nil f nil 'quiet nil 'excl)))
                  (list 'file-already-exists "File exists" f)))
    (check (equal (fio-bytes f) "old"))
    ;; The question is answered by one key.
    (fset 'read-event (lambda (&optional prompt &rest _) (setq asked prompt) ?n))
    (unwind-protect
        (progn
          (check (eq (car (fio-error (lambda () (write-region "x" nil f nil 'quiet nil t)))) 'file-already-exists))
          (let ((want (format "File %s already exists; overwrite anyway? " f)))
            (check (equal (substring asked 0 (length want)) want)))
          (check (equal (fio-bytes f) "old"))
          (fset 'read-event (lambda (&rest _) ?y))
          (write-region "x" nil f nil 'quiet nil t)
          (check (equal (fio-bytes f) "x"))
          (check (equal (fio-error (lambda () (write-region "x" nil harness-fixtures nil 'quiet nil t)))
                        (list 'file-error "File is a directory" harness-fixtures))))
      (fset 'read-event shipped-read-event))
    (let ((fresh (fio-file "fresh")))
      (write-region "n" nil fresh nil 'quiet nil 'excl)
      (check (equal (fio-bytes fresh) "n")))))

(define-test visiting-write
  (let ((f (fio-file "visited")) (v (fio-file "visit-name")))
    (fio-in-buffer
      (insert "saved")
      (let ((tick (buffer-modified-tick)))
        (write-region nil nil f nil t)
        (check (equal buffer-file-name f))
        (check-not (buffer-modified-p))
        (check (= buffer-saved-size 5))
        (check (= (buffer-modified-tick) tick)))
      (check (verify-visited-file-modtime))
      (check (equal (fio-bytes f) "saved"))
      ;; A string VISIT names the file visited instead.
      (insert "!")
      (write-region nil nil f nil v)
      (check (equal buffer-file-name v))
      (check-not (buffer-modified-p))
      (check (equal (fio-bytes f) "saved!"))
      ;; Any other VISIT writes quietly and visits nothing.
      (insert "?")
      (write-region nil nil f nil 'quietly)
      (check (buffer-modified-p))
      (check (equal buffer-file-name v)))
    (let ((base (fio-buffer)))
      (save-current-buffer
        (set-buffer (make-indirect-buffer base (generate-new-buffer-name "fio-w-ind")))
        (check (equal (fio-error (lambda () (write-region nil nil f nil t)))
                      '(error "Cannot do file visiting in an indirect buffer")))))
    (check (eq (car (fio-error (lambda () (write-region "x" nil (concat f "/sub/file") nil 'quiet))))
               'file-error))
    (check (equal (nth 1 (fio-error (lambda () (write-region "x" nil (concat f "/sub") nil 'quiet))))
                  "Opening output file"))))

(define-test car-less-than-car
  (dolist (row '(((1) (2) t) ((2) (1) nil) ((1) (1) nil) ((1.5) (2) t) ((2) (1.5) nil)))
    (check (eq (car-less-than-car (nth 0 row) (nth 1 row)) (nth 2 row))))
  (check-error wrong-type-argument (car-less-than-car '(a) '(1))))

;;; fileio_write_test.ol ends here

;; UTF-8 text that encodes to itself is written straight from the buffer:
;; the file holds what encoding gives, for texts with and without raw
;; bytes on either side of the gap, and for codings that add or change bytes.
(define-test utf-8-written-as-it-is-or-encoded
  (let ((f (fio-file "utf8")))
    (dolist (coding '(utf-8-unix utf-8-dos utf-8-with-signature-unix utf-8))
      (dolist (parts (list (list "plain ascii" "\n")
                           (list "café 漢字 😀\n" "αβγ\n")
                           (list (string #x3fff80) "tail")
                           (list "head" (string #x3fffc1 ?x #x3fffff))
                           (list "x" (string #x10ffff #x110000 #x3fff7f))))
        (fio-in-buffer
          (insert (car parts) (nth 1 parts))
          (goto-char (1+ (length (car parts))))
          (insert "!")  ; the gap moves between the parts
          (delete-char -1)
          (let ((coding-system-for-write coding))
            (write-region nil nil f nil 'quiet))
          (check (equal (fio-bytes f) (encode-coding-string (buffer-string) coding))))))))
