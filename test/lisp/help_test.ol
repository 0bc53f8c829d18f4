;;; help_test.ol --- what functions carry as documentation  -*- lexical-binding: t -*-

(defun help-test-documented () "Said of itself." nil)
(defun help-test-bare () nil)

(define-test function-documentation
  (dolist (c (list (list (lambda () "A closure's own." nil) "A closure's own.")
                   (list (lambda () nil) nil)
                   (list (make-byte-code '() "" [] 0 "Compiled doc.") "Compiled doc.")
                   (list (make-byte-code '() "" [] 0) nil)
                   (list "a keyboard macro" nil)
                   (list [?a ?b] nil)))
    (check (equal (list (car c) (function-documentation (car c))) c)))
  ;; A primitive's is its place in the documentation-string file.
  (let ((ref (function-documentation (symbol-function 'car))))
    (check (or (integerp ref) (consp ref)))))

(define-test documentation-through-it
  (check (equal (documentation 'help-test-documented t) "Said of itself."))
  (check (null (documentation 'help-test-bare t)))
  (check (equal (documentation (lambda () "Anonymous." nil) t) "Anonymous."))
  (let ((doc (documentation 'car t)))
    (check (and (stringp doc) (> (length doc) 0))))
  (check-error void-function (documentation 'help-test-not-defined)))

(define-test command-keys-in-texts
  (define-key global-map "\C-c\C-t" 'help-test-documented)
  (unwind-protect
      (dolist (c '(("plain text" "plain text")
                   ("run \\[help-test-documented] now" "run C-c C-t now")
                   ("\\[help-test-not-defined]" "M-x help-test-not-defined")
                   ("\\=\\[help-test-documented]" "\\[help-test-documented]")
                   ("open \\[help-test-documented" "open \\[help-test-documented")
                   ("ends in \\" "ends in \\")
                   ("" "")))
        (check (equal (list (car c) (substitute-command-keys (car c))) c)))
    (define-key global-map "\C-c\C-t" nil))
  ;; Not a string: given back; the caller's match data is left alone.
  (check (null (substitute-command-keys nil)))
  (string-match "b+" "abbc")
  (substitute-command-keys "x \\[help-test-bare] y")
  (check (equal (match-data) '(1 3))))

(define-test canonical-keymaps
  (let ((parent (make-sparse-keymap)) (map (make-sparse-keymap "Menu")))
    (define-key parent "a" 'from-parent)
    (define-key parent "b" 'only-parent)
    (set-keymap-parent map parent)
    (define-key map "a" 'own)
    (let ((canon (keymap-canonicalize map)))
      (check (equal (keymap-prompt canon) "Menu"))
      (check (equal (lookup-key canon "a") 'own))
      (check (equal (lookup-key canon "b") 'only-parent))
      ;; Each event once, and no parent left to inherit from.
      (check (equal (length (cdr (cdr canon))) 2))
      (check (null (keymap-parent canon)))))
  (check (equal (mouse-fixup-help-message "help") "help")))
