;;; composite_width_test.ol --- static compositions: their widths in columns, and copies of composed text  -*- lexical-binding: t -*-

(define-test composition-column-widths
  ;; Each row: the text composed whole, COMPONENTS, and its string-width.
  (dolist (row (list (list "abc" nil 1)
                     (list (string ?a #x4e00 ?b) nil 2)
                     (list "a" "ab" 1)
                     (list "a" (string #x4e00) 2)
                     (list "ab" ?x 1)
                     (list "a\tb" nil 1)     ; a tab counts one column here
                     (list "\n" nil 0)
                     ;; Side by side: right edge of the glyphs so far to the
                     ;; new glyph's left edge adds the widths.
                     (list "ab" (list ?x 24 ?y) 2)
                     (list "ab" (list #x4e00 24 ?y) 3)
                     (list "ab" (list #x4e00 24 #x4e00 24 ?z) 5)
                     ;; Both references centred: the larger width.
                     (list "ab" (list #x4e00 13 ?y) 2)
                     (list "ab" (vector ?y 13 #x4e00) 2)
                     ;; Left edges together.
                     (list "ab" (list #x4e00 0 ?y) 2)
                     ;; Low 8 bits at 156 or more put the global point at 11 (right).
                     (list "ab" (list ?x 156 ?y) 2)))
    (let ((s (compose-string-internal (copy-sequence (car row)) 0 (length (car row)) (nth 1 row))))
      (check (equal (list row (string-width s)) (list row (nth 2 row))))))
  ;; Only the composed stretch is one unit; a FROM inside it counts the
  ;; unit whole, whether or not it was registered before.
  (let ((s (compose-string-internal (copy-sequence "xabcx") 1 4 nil)))
    (check (= (string-width s 2) 2))
    (check (= (string-width s) 3))
    (check (= (string-width s 0 1) 1))
    (check (= (string-width s 2) 2))))

(define-test concat-keeps-meeting-compositions-apart
  (let* ((s1 (compose-string-internal (copy-sequence "ab") 0 2 nil))
         (s2 (copy-sequence s1))
         (r (concat s1 s2)))
    ;; The copy shares the value, so only a fresh cons keeps two units.
    (check (eq (get-text-property 0 'composition s1) (get-text-property 0 'composition s2)))
    (check-not (eq (get-text-property 0 'composition r) (get-text-property 2 'composition r)))
    (check (equal (get-text-property 0 'composition r) (get-text-property 2 'composition r)))
    (check (= (string-width r) 2))
    ;; Apart by other text, they stay as they are.
    (let ((r2 (concat s1 "-" s2)))
      (check (eq (get-text-property 0 'composition r2) (get-text-property 3 'composition r2))))))
