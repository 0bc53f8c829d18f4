;;; ccl_chars_test.ol --- the character, translation and lookup operations of the machine  -*- lexical-binding: t -*-

(load (concat harness-fixtures "ccl-asm.ol") nil t)

(define-test extended-characters
  ;; read_char_encoded then write_char_decoded gives the character back.
  (let ((round (ccl-asm 1 'fin '(L (w 31 0 1 0 0) (w 31 0 1 0 1) (j 4 0 L) fin (w 22)))))
    (check (equal (ccl-out round "aé→😀") "aé→😀")))
  ;; write_char_decoded of a code outside its charset writes no character.
  (check (equal (car (ccl-error (lambda () (ccl-out (ccl-asm 1 0 '((w 31 0 1 0 1) (w 22))) "" (vector 300 (charset-id-internal 'eight-bit) 0 0 0 0 0 0 nil))))) 'error))
  ;; translate: through `translation-table-vector' at r2, or a constant id.
  (let* ((table (make-char-table 'translation-table))
         (translation-table-vector (vector nil (cons 'ccl-t-tt table) 'not-a-cons))
         (via-reg (ccl-asm 1 'fin '(L (w 31 0 1 0 0) (w 31 0 1 2 2) (w 31 0 1 0 1) (j 4 0 L) fin (w 22))))
         (via-const (ccl-asm 1 'fin '(L (w 31 0 1 0 0) (w 31 0 1 0 3) 1 (w 31 0 1 0 1) (j 4 0 L) fin (w 22)))))
    (aset table ?a ?b)
    (aset table ?é ?z)
    (check (equal (ccl-out via-reg "aéc" (vector 0 0 1 0 0 0 0 0 nil)) "bzc"))
    (check (equal (ccl-out via-const "aéc") "bzc"))
    (dolist (id '(0 2 3 -1))
      (check (equal (cons id (car (ccl-error (lambda () (ccl-out via-reg "a" (vector 0 0 id 0 0 0 0 0 nil))))))
                    (cons id 'error)))))
  ;; lookup_integer_table and lookup_character_table: (r0 r1 r7) after.
  (let* ((h (make-hash-table :test 'eql))
         (translation-hash-table-vector (vector (cons 'ccl-t-h h) 'bad)))
    (puthash 1 #x3b1 h)
    (puthash 2 "no" h)
    (puthash 3 -1 h)
    (puthash ?a 99 h)
    (dolist (row `((19 (0 1) (#x3b1 ,(charset-id-internal 'unicode) 1)) (19 (0 4) (0 4 0)) (19 (0 2) error)
                   (19 (0 3) error) (20 (?a 0) (?a 99 1)) (20 (?b 0) (?b 0 0)) (20 (0 0) (0 0 0))))
      (let ((got (condition-case nil
                     (let ((r (ccl-regs (ccl-asm 0 0 `((w 31 0 1 0 ,(car row)) 0 (w 22))) (nth 1 row))))
                       (list (nth 0 r) (nth 1 r) (nth 7 r)))
                   (error 'error))))
        (check (equal (list row got) (list row (nth 2 row))))))
    (dolist (id '(1 2 -1))
      (check (equal (cons id (car (ccl-error (lambda () (ccl-regs (ccl-asm 0 0 `((w 31 0 1 0 19) ,id (w 22))) nil)))))
                    (cons id 'error))))))
