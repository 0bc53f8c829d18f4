;;; ccl_resume_test.ol --- resuming programs over strings: CONTINUE, room, calls  -*- lexical-binding: t -*-

(load (concat harness-fixtures "ccl-asm.ol") nil t)

(defconst ccl-t-pairs
  (ccl-asm 1 'fin '(L (o 14 0 1) (o 14 1 0) (w 18 0 0 1 1) (j 4 0 L) fin (w 22)))
  "Writes the difference of each pair of input bytes; a byte without pair ends.")

(define-test resumption
  ;; With CONTINUE the rest of the text resumes where the first call stopped.
  (let ((whole (ccl-out ccl-t-pairs "mkzxqa!" nil nil t)))
    (check (equal whole (unibyte-string 2 2 16)))
    (dotimes (cut 8)
      (let* ((status (make-vector 9 nil))
             (a (ccl-out ccl-t-pairs (substring "mkzxqa!" 0 cut) status t t))
             (b (ccl-out ccl-t-pairs (substring "mkzxqa!" cut) status nil t)))
        (check (equal (list cut (concat a b)) (list cut whole))))))
  ;; STATUS[8] of 2 or past the program starts from the beginning.
  (dolist (ic '(2 100 -5 x))
    (check (equal (ccl-out (ccl-asm 1 0 '((o 20 0 ?a) (o 20 0 ?b) (w 22))) "" (vector 0 0 0 0 0 0 0 0 ic) nil t) "ab")))
  (check (equal (ccl-out (ccl-asm 1 0 '((o 20 0 ?a) (o 20 0 ?b) (w 22))) "" (vector 0 0 0 0 0 0 0 0 3) nil t) "b"))
  ;; Output beyond one block of room: every value once, also for strings.
  (let ((triple (ccl-asm 3 'fin '((j 12 0 L) L (o 6 0 0) (o 6 0 0) (j 7 0 L) (j 12 0 L) fin (w 22)))))
    (check (equal (ccl-out triple (apply #'concat (make-list 40 "abcdefghijklmnopqrstuvwxyz0123")) nil nil t)
                  (apply #'concat (make-list 40 "aaabbbcccdddeeefffggghhhiiijjjkkklllmmmnnnooopppqqqrrrssstttuuuvvvwwwxxxyyyzzz000111222333")))))
  (let* ((s (make-string 700 ?q))
         (prog (ccl-asm 1 0 `((j 10 0 x) 700 (str ,s) x (j 10 0 y) 700 (wstr ,s) y (w 22)))))
    (check (equal (ccl-out prog "" nil nil t) (concat s s))))
  ;; A suspension inside a called program cannot be resumed from STATUS.
  (register-ccl-program 'ccl-t-reader (ccl-asm 0 0 '((o 12 0 0) (w 22))))
  (let ((main (ccl-asm 1 0 `((w 19 1) ,(get 'ccl-t-reader 'ccl-program-idx) (w 22)))))
    (check (equal (ccl-error (lambda () (ccl-out main "" nil t))) '(error "Error in CCL program at 2th code")))
    (check (equal (ccl-out main "z" nil t) ""))))
