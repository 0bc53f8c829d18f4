;;; fontset_test.ol --- fontset definitions, lookups by name and their errors  -*- lexical-binding: t -*-

;; Fonts of every registry claim Unicode, except the one registry named below.
(setq font-encoding-alist (quote (("ascii-0" . ascii) ("." . unicode))))

(defun fst-error (thunk)
  "The signal THUNK raises (of any symbol), or nil."
  (condition-case err (progn (funcall thunk) nil) (t err)))

(defconst fst-shipped-fallback '(nil . "iso10646-1")
  "What the default fontset's fallback, set at start-up, gives every character.")

(defun fst-families (fontset ch)
  "The families fontset FONTSET gives character CH, in the order tried,
but for the default fontset's shipped fallback."
  (mapcar #'car (delete fst-shipped-fallback (fontset-font fontset ch t))))

(defvar fst-count 0)
(defun fst-new ()
  "A fresh fontset's name."
  (setq fst-count (1+ fst-count))
  (new-fontset (format "-test-fixed-medium-r-normal--16-*-*-*-*-*-fontset-t%d" fst-count) nil))

(define-test new-fontset-names
  (let* ((name "-Test-Fixed-Medium-R-Normal--16-*-*-*-*-*-Fontset-Mine")
         (made (new-fontset name nil)))
    (check (equal made (downcase name)))
    (check (equal (cdr (assoc made fontset-alias-alist)) "fontset-mine"))
    (check (equal (car (fontset-list)) made))
    ;; The alias and a wildcard pattern both find it.
    (check (progn (fontset-font "fontset-mine" ?x) t))
    (check (progn (fontset-font "-*-*-*-*-*-*-*-*-*-*-*-*-fontset-mine" ?x) t)))
  (let ((rows '(("not an xlfd" "Fontset name must be in XLFD format")
                ("-a-b-medium-r-normal--16-*-*-*-*-*-fontset-" "Registry field of fontset name must be \"fontset-*\"")
                ("-a-b-medium-r-normal--16-*-*-*-*-*-iso8859-1" "Registry field of fontset name must be \"fontset-*\""))))
    (dolist (row rows)
      (check (equal (fst-error (lambda () (new-fontset (car row) nil))) (list 'error (format-message (car (cdr row))))))))
  (check-error wrong-type-argument (new-fontset 'sym nil))
  (check-error wrong-type-argument (new-fontset "-a-b-medium-r-normal--16-*-*-*-*-*-fontset-bad" '((#x100 . "x") . 3))))

(define-test fontset-list-newest-first
  (let* ((a (fst-new)) (b (fst-new)) (all (fontset-list)))
    (check (equal (list b a) (list (car all) (car (cdr all)))))
    (check (equal (car (nreverse (copy-sequence all))) "-*-*-*-*-*-*-*-*-*-*-*-*-fontset-default"))))

(define-test set-fontset-font-adding
  (let ((fs (fst-new)))
    ;; Two runs with different groups, then a font added across both.
    (set-fontset-font fs '(#x3000 . #x30ff) (font-spec :family "one"))
    (set-fontset-font fs '(#x3080 . #x30ff) (font-spec :family "two"))
    (set-fontset-font fs '(#x3000 . #x30ff) (font-spec :family "last") nil 'append)
    (set-fontset-font fs '(#x3000 . #x30ff) (font-spec :family "first") nil 'prepend)
    (let ((rows '((#x3000 ("first" "one" "last"))
                  (#x3080 ("first" "two" "last"))
                  (#x30ff ("first" "two" "last")))))
      (dolist (row rows)
        (check (equal (fst-families fs (car row)) (car (cdr row))))))
    ;; ADD nil replaces the group; a single character is a range of one.
    (set-fontset-font fs #x3080 (font-spec :family "alone"))
    (check (equal (fst-families fs #x3080) '("alone")))
    (check (equal (fst-families fs #x3081) '("first" "two" "last")))
    (check (equal (fontset-font fs #x3081) '("first" . nil)))
    ;; The fallback group answers where the table has nothing.
    (set-fontset-font fs nil (font-spec :family "spare"))
    (check (equal (fst-families fs #x4e00) '("spare")))
    ;; A nil font stops the search: nothing after it, no fallback.
    (set-fontset-font fs '(#x4e00 . #x4e0f) nil)
    (check (equal (fontset-font fs #x4e00 t) nil))))

(define-test set-fontset-font-spec-forms
  (let ((fs (fst-new)))
    (set-fontset-font fs #x3100 '("fam" . "ISO10646-1"))
    (check (equal (fontset-font fs #x3100) '("fam" . "iso10646-1")))
    (set-fontset-font fs #x3101 '(nil . "iso10646-1"))
    (check (equal (fontset-font fs #x3101) '(nil . "iso10646-1")))
    (set-fontset-font fs #x3102 "-misc-fixed-medium-r-normal--13-*-*-*-*-*-iso10646-1")
    (check (equal (fontset-font fs #x3102) '("fixed" . "iso10646-1")))
    (check (equal (fst-error (lambda () (set-fontset-font fs #x3103 42))) '(font "Invalid font-spec" 42)))))

(define-test set-fontset-font-ascii-rules
  (let ((fs (fst-new)) (spec (font-spec :family "a")))
    (let ((rows `((?A "Can't set a font for partial ASCII range")
                  ((0 . 126) "Can't set a font for partial ASCII range")
                  ((1 . 200) "Can't set a font for partial ASCII range"))))
      (dolist (row rows)
        (check (equal (fst-error (lambda () (set-fontset-font fs (car row) spec))) (list 'error (format-message (car (cdr row))))))))
    (check (equal (fst-error (lambda () (set-fontset-font fs '(0 . 127) nil))) (list 'error (format-message "Can't set ASCII font to nil"))))
    (check (null (set-fontset-font fs '(0 . 127) spec)))
    (check (equal (fontset-font fs ?A) '("a" . nil)))
    ;; ASCII fonts through a charset: only the characters of the charset.
    (set-fontset-font fs 'iso-8859-1 (font-spec :family "latin1"))
    (check (equal (fontset-font fs #xe9) '("latin1" . nil)))
    (check (equal (fontset-font fs ?A) '("latin1" . nil)))
    (check (member (fontset-font fs #x100) (list nil fst-shipped-fallback)))))

(define-test set-fontset-font-errors
  (let ((fs (fst-new)) (spec (font-spec :family "a")))
    (let ((rows `((no-such-script-or-charset (error "Invalid script or charset name: no-such-script-or-charset"))
                  ("string" (error "Invalid second argument for setting a font in a fontset"))
                  (1.5 (error "Invalid second argument for setting a font in a fontset")))))
      (dolist (row rows)
        (check (equal (fst-error (lambda () (set-fontset-font fs (car row) spec))) (car (cdr row))))))
    (check-error wrong-type-argument (set-fontset-font fs '(#x100 . x) spec))
    (check (equal (fst-error (lambda () (set-fontset-font "no-such-fontset" #x100 spec)))
                  (list 'error (format-message "Fontset `no-such-fontset' does not exist"))))
    ;; nil names the frame's fontset, which a text frame has not.
    (check (equal (fst-error (lambda () (set-fontset-font nil #x100 spec)))
                  (list 'error (format-message "Can't use fontsets in non-GUI frames"))))
    (check-error wrong-type-argument (set-fontset-font 12 #x100 spec))))

(define-test fontset-font-lookups
  (let ((fs (fst-new)))
    ;; The default fontset's groups come after the fontset's own.
    (set-fontset-font t '(#x3200 . #x32ff) (font-spec :family "dflt"))
    (set-fontset-font fs '(#x3200 . #x32ff) (font-spec :family "own"))
    (check (equal (fst-families fs #x3200) '("own" "dflt")))
    (check (equal (fst-families t #x3200) '("dflt")))
    (check (equal (fst-families "fontset-default" #x3200) '("dflt")))
    ;; An encoding that lacks the character skips the font-def.
    (set-fontset-font fs #x3300 '("plain" . "ascii-0"))
    (check (member (fontset-font fs #x3300) (list nil fst-shipped-fallback)))
    (check-error wrong-type-argument (fontset-font fs "x"))))

(define-test set-fontset-font-scripts
  (let ((fs (fst-new))
        (saved (char-table-extra-slot char-script-table 0)))
    (unwind-protect
        (progn
          (set-char-table-extra-slot char-script-table 0 '(greek))
          (set-fontset-font fs 'greek (font-spec :family "gr"))
          ;; Every range of the script, and nothing else.
          (let ((rows (list (list ?α '("gr")) (list ?Ω '("gr")) (list ?a nil) (list #x3000 nil))))
            (dolist (row rows)
              (check (equal (fst-families fs (car row)) (car (cdr row))))))
          (set-fontset-font fs 'greek (font-spec :family "gr2") nil 'prepend)
          (check (equal (fst-families fs ?β) '("gr2" "gr")))
          ;; Once the script list lacks it, the name is no script.
          (set-char-table-extra-slot char-script-table 0 nil)
          (check (equal (fst-error (lambda () (set-fontset-font fs 'greek (font-spec :family "x"))))
                        '(error "Invalid script or charset name: greek"))))
      (set-char-table-extra-slot char-script-table 0 saved))))
