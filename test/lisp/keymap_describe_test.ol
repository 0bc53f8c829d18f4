;;; keymap_describe_test.ol --- key descriptions and the keymap describers  -*- lexical-binding: t -*-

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

(define-test describing-buffer-bindings
  (keymap-active-test--with-maps
   (let ((local (list 'keymap '(1 . local))) (ma (list 'keymap '(2 . ma))) (olm (list 'keymap '(3 . olm)))
         (buffer (current-buffer)))
     (use-local-map local)
     (setq major-mode 'keymap-test-mode)
     (setq minor-mode-map-alist (list (cons 'keymap-active-test--a ma)))
     (setq keymap-active-test--sections nil)
     (fset 'help--describe-map-tree
           (lambda (&rest args) (push args keymap-active-test--sections)))
     (unwind-protect
         (progn
           (describe-buffer-bindings buffer)
           (let ((sections (reverse keymap-active-test--sections)))
             (check (equal (mapcar (lambda (s) (nth 4 s)) sections)
                           (list "Key translations" "\f\n`keymap-active-test--a' Minor Mode Bindings"
                                 "\f\n`keymap-test-mode' Major Mode Bindings" "\f\nGlobal Bindings"
                                 "\f\nFunction key map translations" "\f\nInput decoding map translations")))
             (check (equal (mapcar #'length sections) '(10 10 10 10 10 10)))
             (check (equal (mapcar (lambda (s) (nth 5 s)) sections) '(t t t t t t)))
             ;; Each map is shadowed by the ones described before it.
             (check (equal (nth 2 (nth 3 sections)) (list local ma)))
             (check (equal (nth 2 (nth 1 sections)) nil))
             (check (eq (nth 9 (nth 3 sections)) buffer)))
           (setq keymap-active-test--sections nil)
           (let ((overriding-local-map olm))
             (describe-buffer-bindings buffer nil t))
           (let ((sections (reverse keymap-active-test--sections)))
             (check (equal (mapcar (lambda (s) (nth 4 s)) sections)
                           (list "Key translations" "\f\nOverriding Bindings" "\f\nGlobal Bindings"
                                 "\f\nFunction key map translations" "\f\nInput decoding map translations")))
             (check (equal (nth 2 (nth 2 sections)) (list olm)))
             (check-not (nth 5 (nth 1 sections))))
           ;; A keymap property at the buffer's point, and a local-map property.
           (let ((prop (list 'keymap '(5 . prop))) (lprop (list 'keymap '(6 . lprop))))
             (insert "xy")
             (put-text-property 1 3 'keymap prop)
             (put-text-property 1 3 'local-map lprop)
             (goto-char 1)
             (setq keymap-active-test--sections nil)
             (describe-buffer-bindings buffer)
             (let ((sections (reverse keymap-active-test--sections)))
               (check (equal (mapcar (lambda (s) (nth 4 s)) sections)
                             (list "Key translations" "\f\n`keymap' Property Bindings"
                                   "\f\n`keymap-active-test--a' Minor Mode Bindings"
                                   "\f\n`local-map' Property Bindings" "\f\nGlobal Bindings"
                                   "\f\nFunction key map translations" "\f\nInput decoding map translations")))
               (check (equal (nth 2 (nth 4 sections)) (list lprop ma prop))))))
       (fmakunbound 'help--describe-map-tree))
     (check-error wrong-type-argument (describe-buffer-bindings 'no-buffer)))))

(define-test keyboard-translations-listed
  (keymap-active-test--with-maps
   (let ((keyboard-translate-table (string 0 2 2 3)))
     (fset 'help--describe-map-tree (lambda (&rest _) nil))
     (unwind-protect
         (let ((buffer (current-buffer)))
           (describe-buffer-bindings buffer [1])
           (check (equal (buffer-string)
                         (concat "Keyboard translations:\n\nYou type        Translation\n"
                                 "--------        -----------\nC-a" (make-string 13 ?\s) "C-b\n\n")))
           (delete-region (point-min) (point-max))
           (describe-buffer-bindings buffer)
           (check (equal (buffer-string) "")))
       (fmakunbound 'help--describe-map-tree)))))

;;; keymap_describe_test.ol ends here
