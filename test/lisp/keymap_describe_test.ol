;;; keymap_describe_test.ol --- describing keymap vectors and char-tables  -*- lexical-binding: t -*-

(load (concat harness-fixtures "keymap-helpers.ol") nil t)

(define-test describing-vectors
  (let ((v (make-vector 128 nil)))
    (dotimes (i 26) (aset v (+ ?a i) 'letter))
    (aset v ?A 'upper)
    (check (equal (keymap-active-test--describe v)
                  (concat "\nA" (make-string 15 ?\s) "upper\na .. z" (make-string 10 ?\s) "letter\n"))))
  (let ((ct (make-char-table 'keymap)))
    (set-char-table-range ct '(?a . ?c) 'abc)
    (set-char-table-range ct '(#x3fff80 . #x3fffff) 'raw)
    (check (string-search "a .. c" (keymap-active-test--describe ct)))
    ;; The raw bytes are a run of their own.
    (check (string-search " .. " (substring (keymap-active-test--describe ct) 8)))
    (set-char-table-range ct nil 'fallback)
    (check (string-search "default" (keymap-active-test--describe ct))))
  ;; Shadowed keys: skipped, or mentioned with the shadowing command.
  (let ((v (make-vector 4 nil)) (shadow (list '(keymap (1 . other) (2 "x" . "macro")))))
    (aset v 1 'mine) (aset v 2 'mine2) (aset v 3 'suppressed)
    (put 'suppressed 'suppress-keymap t)
    (check (equal (keymap-active-test--describe v nil nil shadow nil nil) "\nC-csuppressed\n"))
    (check (equal (keymap-active-test--describe v nil t shadow nil nil) ""))
    (check (equal (keymap-active-test--describe v nil t shadow nil t)
                  "\nC-amine  (currently shadowed by `other')\nC-bmine2  (currently shadowed)\n"))
    (check (equal (keymap-active-test--describe v [24] t nil nil nil) "\nC-x C-amine\nC-x C-bmine2\n"))
    ;; Within ENTIRE-MAP an earlier binding of the key wins.
    (check (equal (keymap-active-test--describe v nil nil nil (list 'keymap '(3 . first) v) nil)
                  "\nC-amine\nC-bmine2\n")))
  (check-error wrong-type-argument (describe-vector '(1 2)))
  (check-error wrong-type-argument (help--describe-vector "s" nil #'ignore nil nil nil nil)))

;;; keymap_describe_test.ol ends here
