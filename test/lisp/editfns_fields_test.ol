;;; editfns_fields_test.ol --- fields and constraining motion to them  -*- lexical-binding: t -*-

(defun editfns-test-fields (&rest pieces)
  "A buffer of PIECES, each a string or (STRING PROPERTY VALUE ...)."
  (set-buffer (get-buffer-create "editfns-fields"))
  (widen)
  (delete-all-overlays)
  (delete-region (point-min) (point-max))
  (while pieces
    (let ((p (car pieces)))
      (if (stringp p)
          (insert p)
        (let ((start (point)))
          (insert (car p))
          (add-text-properties start (point) (cdr p)))))
    (setq pieces (cdr pieces))))

(define-test prompt-field-before-input
  ;; A non-sticky prompt at 1..9, the input after it.
  (editfns-test-fields '("Prompt: " field prompt rear-nonsticky t) "input text")
  ;; Each row: the form and its value.
  (dolist (row '(((field-beginning 12) 9)
                 ((field-end 12) 19)
                 ((field-beginning 9) 9)
                 ((field-end 9) 19)
                 ((field-beginning 5) 1)
                 ((field-end 5) 9)
                 ((field-end 5 nil 7) 7)
                 ((field-beginning 15 nil 12) 12)
                 ((field-string-no-properties 12) "input text")
                 ((field-string-no-properties 3) "Prompt: ")
                 ((get-text-property 0 'field (field-string 2)) prompt)
                 ((progn (goto-char 14) (line-beginning-position)) 9)
                 ((progn (goto-char 14) (pos-bol)) 1)
                 ((progn (goto-char 3) (line-end-position)) 9)
                 ((constrain-to-field 3 14) 9)
                 ((constrain-to-field 14 3) 9)
                 ((let ((inhibit-field-text-motion t)) (constrain-to-field 3 14)) 3)
                 ((progn (goto-char 3) (list (constrain-to-field nil 14) (point))) (9 9))
                 ((progn (goto-char 12) (list (constrain-to-field nil 14) (point))) (12 12))))
    (check (equal (list row (eval (car row) t)) (list row (nth 1 row)))))
  (check-error wrong-type-argument (field-beginning 'x))
  (check-error wrong-type-argument (constrain-to-field 3 "x"))
  ;; Deleting the input leaves the prompt.
  (delete-field 12)
  (check (equal (buffer-string) "Prompt: "))
  (kill-buffer "editfns-fields"))

(define-test fields-meeting-and-boundaries
  ;; Each row: the pieces, the form and its value.
  (dolist (row '(;; Two sticky fields: position 5 belongs to A, which text inserted there would join.
                 ((("aaaa" field a) ("bbbb" field b)) (field-beginning 5) 1)
                 ((("aaaa" field a) ("bbbb" field b)) (field-end 5) 5)
                 ((("aaaa" field a) ("bbbb" field b)) (field-beginning 5 t) 1)
                 ((("aaaa" field a) ("bbbb" field b)) (field-end 5 t) 9)
                 ((("aaaa" field a) ("bbbb" field b)) (field-string-no-properties 5) "aaaa")
                 ;; B front-sticky and A not rear-sticky: position 5 belongs to B.
                 ((("aaaa" field a rear-nonsticky t) ("bbbb" field b front-sticky t)) (field-beginning 5) 5)
                 ((("aaaa" field a rear-nonsticky t) ("bbbb" field b front-sticky t)) (field-end 5) 9)
                 ;; A boundary field at 4 between A and B is passed over only when escaping.
                 ((("aaa" field a) ("|" field boundary) ("bbb" field b)) (field-beginning 5) 4)
                 ((("aaa" field a) ("|" field boundary) ("bbb" field b)) (field-beginning 5 t) 1)
                 ((("aaa" field a) ("|" field boundary) ("bbb" field b)) (field-end 4) 4)
                 ((("aaa" field a) ("|" field boundary) ("bbb" field b)) (field-end 4 t) 8)
                 ((("aaa" field a) ("|" field boundary) ("bbb" field b)) (field-end 4 t 6) 6)
                 ;; ONLY-IN-LINE keeps NEW-POS when the bound lies on another line.
                 ((("abc\n" field f) "xyz") (constrain-to-field 2 7) 5)
                 ((("abc\n" field f) "xyz") (constrain-to-field 2 7 nil t) 2)
                 ((("ab" field f) "c\nxyz") (constrain-to-field 2 7 nil t) 3)
                 ;; An overlay field counts as much as a text one.
                 (("abcdefgh") (progn (overlay-put (make-overlay 3 6) 'field 'o) (field-end 4)) 6)
                 (("abcdefgh") (progn (overlay-put (make-overlay 3 6) 'field 'o) (constrain-to-field 8 4)) 6)
                 ;; INHIBIT-CAPTURE-PROPERTY at OLD-POS leaves NEW-POS alone.
                 ((("ab" field f) ("cdef" field g stop t)) (constrain-to-field 1 5) 3)
                 ((("ab" field f) ("cdef" field g stop t)) (constrain-to-field 1 5 nil nil 'stop) 1)))
    (apply #'editfns-test-fields (car row))
    (check (equal (list row (eval (nth 1 row) t)) (list row (nth 2 row)))))
  ;; An empty field between two: its bounds coincide and nothing is deleted.
  (editfns-test-fields '("aaaa" field a rear-nonsticky t) "bbbb")
  (overlay-put (make-overlay 5 5 nil nil t) 'field 'empty)
  (check (equal (list (field-beginning 5) (field-end 5) (field-string 5)) '(5 5 "")))
  (delete-field 5)
  (check (equal (buffer-string) "aaaabbbb"))
  (kill-buffer "editfns-fields"))

(define-test get-pos-property-priorities
  (set-buffer (get-buffer-create "editfns-fields"))
  (delete-region (point-min) (point-max))
  (insert "0123456789")
  ;; Whatever their order in the buffer, the higher priority gives the value.
  (dolist (order '((5 10) (10 5)))
    (delete-all-overlays)
    (dolist (p order)
      (let ((o (make-overlay 2 8)))
        (overlay-put o 'priority p)
        (overlay-put o 'q (if (= p 10) 'high 'low))))
    (check (equal (list order (get-pos-property 5 'q)) (list order 'high))))
  ;; An overlay whose end is at the position, without rear-advance, is left out.
  (delete-all-overlays)
  (let ((o (make-overlay 2 5)))
    (overlay-put o 'q 'ending)
    (overlay-put o 'priority 10))
  (overlay-put (make-overlay 3 8) 'q 'through)
  (check (eq (get-pos-property 5 'q) 'through))
  (check (eq (get-pos-property 4 'q) 'ending))
  (kill-buffer "editfns-fields"))
