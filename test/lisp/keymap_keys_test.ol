;;; keymap_keys_test.ol --- key descriptions  -*- lexical-binding: t -*-

(load (concat harness-fixtures "keymap-helpers.ol") nil t)

(define-test key-descriptions
  ;; Each row: KEYS, PREFIX and the description.
  (dolist (row (list '([27 120] nil "M-x") '([27 27] nil "ESC ESC") '([27] nil "ESC")
                     (list (unibyte-string #xf8) nil "M-x") '("4f" [24] "C-x 4 f")
                     '([24 ?4 ?f] nil "C-x 4 f") '([f1 mouse-1] nil "<f1> <mouse-1>")
                     '([27 27 120] nil "ESC M-x") '([27 f1] nil "ESC <f1>") '([] nil "") '(nil nil "")
                     '((24 102) nil "C-x f") (list (vector ?\C-x (ash 1 27)) nil "C-x C-M-@")
                     '([(control x) ?a] nil "C-x a") '("\e" [24] "C-x ESC")))
    (check (equal (key-description (car row) (nth 1 row)) (nth 2 row))))
  (check-error wrong-type-argument (key-description 5))
  (check-error wrong-type-argument (key-description (make-bool-vector 2 t)))
  ;; Each row: a key and its description, then the same without angles.
  (dolist (row (list (list (+ 9 (ash 1 27)) "C-M-i") '(0 "C-@") '(127 "DEL") '(32 "SPC") '(9 "TAB")
                     '(13 "RET") '(27 "ESC") '(1 "C-a") (list (+ 97 (ash 1 26)) "C-a") '(28 "C-\\")
                     (list (+ 97 (ash 1 22) (ash 1 23) (ash 1 24) (ash 1 25) (ash 1 26) (ash 1 27)) "A-C-H-M-S-s-a")
                     (list #x3b1 (string #x3b1)) '(C-M-down-mouse-1 "C-M-<down-mouse-1>" "C-M-down-mouse-1")
                     '(mouse-1 "<mouse-1>") '(C-x "<C-x>") '(M-f1 "M-<f1>") '((97 . 122) "a..z")
                     '("str" "str") '((f1 . 3) "<f1>")))
    (check (equal (single-key-description (car row)) (nth 1 row)))
    (if (nth 2 row) (check (equal (single-key-description (car row) t) (nth 2 row)))))
  (check (equal (condition-case err (single-key-description 1.5) (error (cdr err)))
                '("KEY must be an integer, cons, symbol, or string")))
  ;; Each row: a character and its text description.
  (dolist (row (list '(1 "^A") '(127 "^?") '(0 "^@") '(31 "^_") '(97 "a") (list #x3b1 (string #x3b1))))
    (check (equal (text-char-description (car row)) (nth 1 row))))
  (check-error wrong-type-argument (text-char-description -1)))

;;; keymap_keys_test.ol ends here
