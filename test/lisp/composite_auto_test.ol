;;; composite_auto_test.ol --- automatic composition: rules, glyph strings, finding compositions  -*- lexical-binding: t -*-

(load (concat harness-fixtures "composite-auto-helpers.ol") nil t)

(define-test sorting-rules
  (dolist (row (list (list nil nil)
                     (list (list [nil 1 a]) (list [nil 1 a]))
                     (list (list [nil 0 a] [nil 2 b] [nil 1 c]) (list [nil 2 b] [nil 1 c] [nil 0 a]))
                     (list (list ["x" 3 a] [nil 3 b]) (list ["x" 3 a] [nil 3 b]))))
    (check (equal (list row (composition-sort-rules (car row))) (list row (nth 1 row)))))
  (let ((rules (list [nil 0 a] [nil 1 b])))
    (check-not (eq (composition-sort-rules rules) rules))
    (check (equal rules (list [nil 0 a] [nil 1 b]))))  ; the argument is left as it was
  (check-error wrong-type-argument (composition-sort-rules [nil 1 a]))
  (dolist (bad (list [nil -1 f] [nil 1] "rule" [nil x f] [nil 1.0 f]))
    (check (equal (list bad (condition-case e (composition-sort-rules (list [nil 0 a] bad)) (error e)))
                  (list bad '(error "Invalid composition rule in RULES argument"))))))

(define-test glyph-strings-for-the-terminal
  (let* ((g (composition-get-gstring 0 3 nil "a\u4e00b"))
         (header (aref g 0)))
    (check (coding-system-p (aref header 0)))
    (check (equal (cdr (append header nil)) (list ?a #x4e00 ?b)))
    (check-not (aref g 1))
    ;; One glyph per character: itself as the code, its width as the advance.
    (check (equal (aref g 2) [0 0 ?a ?a 1 0 1 1 0 nil]))
    (check (equal (aref g 3) (vector 1 1 #x4e00 #x4e00 (char-width #x4e00) 0 (char-width #x4e00) 1 0 nil)))
    (check (equal (aref g 4) [2 2 ?b ?b 1 0 1 1 0 nil]))
    ;; Slots past the characters are empty.
    (check (null (aref g 5))))
  ;; The terminal's output coding system heads it when that encodes, else
  ;; the safe one.
  (let ((header (lambda () (aref (aref (composition-get-gstring 0 1 nil "a") 0) 0))))
    (set-terminal-coding-system-internal 'utf-8)
    (check (eq (funcall header) 'utf-8))
    (set-safe-terminal-coding-system-internal 'iso-latin-1)
    (set-terminal-coding-system-internal 'no-conversion)
    (check (eq (funcall header) 'iso-latin-1))
    (set-terminal-coding-system-internal nil)
    (set-safe-terminal-coding-system-internal 'us-ascii))
  ;; The terminal may be named by a frame.
  (check (eq (aref (aref (composition-get-gstring 0 1 (selected-frame) "a") 0) 0)
             (aref (aref (composition-get-gstring 0 1 nil "a") 0) 0)))
  ;; Uncached glyph strings share one vector, overwritten by the next call.
  (let ((g1 (composition-get-gstring 0 2 nil "ab"))
        (g2 (composition-get-gstring 1 4 nil "xyzw")))
    (check (eq g1 g2))
    (check (equal (cdr (append (aref g1 0) nil)) (list ?y ?z ?w))))
  ;; Longer runs than the reused headers hold, and buffer text.
  (let ((g (composition-get-gstring 0 12 nil "abcdefghijkl")))
    (check (= (length (aref g 0)) 13))
    (check (equal (aref g 13) [11 11 ?l ?l 1 0 1 1 0 nil])))
  (composite-test--buffer "xyz")
  (check (equal (cdr (append (aref (composition-get-gstring 2 4 nil nil) 0) nil)) (list ?y ?z)))
  (check-error args-out-of-range (composition-get-gstring 2 9 nil nil))
  (check (equal (condition-case e (composition-get-gstring 2 2 nil nil) (error e))
                '(error "Attempt to shape zero-length text")))
  (set-buffer-multibyte nil)
  (check (equal (condition-case e (composition-get-gstring 1 2 nil nil) (error e))
                '(error "Attempt to shape unibyte text")))
  (composite-test--done)
  (check (equal (condition-case e (composition-get-gstring 0 0 nil "ab") (error e))
                '(error "Attempt to shape zero-length text")))
  (check (equal (condition-case e (composition-get-gstring 0 1 nil "\351") (error e))
                '(error "Attempt to shape unibyte text")))
  (check-error args-out-of-range (composition-get-gstring 0 3 nil "ab"))
  (check-error wrong-type-argument (composition-get-gstring 0 1 nil 'ab))
  (check-error wrong-type-argument (composition-get-gstring 0 1 'not-a-terminal "a"))
  ;; A unibyte string of ASCII characters is shaped like multibyte text.
  (let ((g (composition-get-gstring 0 2 nil (string-to-unibyte "ok"))))
    (check (equal (cdr (append (aref g 0) nil)) (list ?o ?k))))
  ;; Clearing the cache answers what clearing the face caches does.
  (check (equal (clear-composition-cache) (clear-face-cache t))))

(define-test finding-automatic-compositions
  (cat--with-rules cat--acute
    (cat--shown-buffer "xa\u0301y\u0301 b")
    ;; Each row: POS LIMIT, and what is found.
    (dolist (row '((2 nil (2 4 t)) (3 nil (2 4 t)) (1 nil nil) (4 nil (4 6 t))
                   (7 nil nil) (6 nil nil)
                   (1 6 (2 4 t))          ; forward: the first ending after POS
                   (3 6 (2 4 t))          ; one ending after POS that starts before LIMIT
                   (4 6 (4 6 t))
                   (1 2 nil)))
      (check (equal (list row (cat--span (find-composition-internal (car row) (nth 1 row) nil nil)))
                    (list row (nth 2 row)))))
    ;; The glyph string is the composing function's.
    (let ((g (nth 2 (find-composition-internal 2 nil nil nil))))
      (check (equal (cdr (append (aref g 0) nil)) (list ?a #x301)))
      (check (equal (append (aref g 2) nil) (list 0 1 ?a ?a 1 0 1 1 0 nil))))
    ;; Strings count from 0.
    (check (equal (cat--span (find-composition-internal 1 nil "xa\u0301y" nil)) '(1 3 t)))
    (check (equal (cat--span (find-composition-internal 0 nil "xa\u0301y" nil)) nil))
    ;; Off: by the mode, in unibyte text.
    (let ((auto-composition-mode nil))
      (check-not (find-composition-internal 3 nil nil nil))
      (check-not (find-composition-internal 1 nil "xa\u0301y" nil)))
    (check-error args-out-of-range (find-composition-internal 5 nil "xa\u0301y" nil))
    (check-error args-out-of-range (find-composition-internal -1 nil "xa\u0301y" nil))
    (check-error args-out-of-range (find-composition-internal 0 nil nil nil))
    (check-error args-out-of-range (find-composition-internal 99 nil nil nil))
    (check-error wrong-type-argument (find-composition-internal 'x nil nil nil))
    ;; Nothing is found without a window showing the buffer.
    (set-window-buffer (selected-window) "*scratch*")
    (check-not (find-composition-internal 3 nil nil nil))
    (composite-test--done)))

(define-test the-forms-of-static-compositions
  (composite-test--buffer "abcdef")
  (compose-region-internal 2 4 nil 'composite-test--fix)
  (compose-region-internal 5 6 '(?x 24 ?y))
  (dolist (row '((2 nil nil (2 4 t)) (3 nil nil (2 4 t)) (1 nil nil nil)
                 (1 7 nil (2 4 t)) (4 7 nil (5 6 t)) (6 1 nil (5 6 t))
                 (2 nil t (2 4 [?b ?c] t composite-test--fix 1))
                 (5 nil t (5 6 [?x 24 ?y] nil nil 2))))
    (check (equal (list row (find-composition-internal (car row) (nth 1 row) nil (nth 2 row)))
                  (list row (nth 3 row)))))
  ;; The detail holds a copy of the key.
  (check-not (eq (nth 2 (find-composition-internal 2 nil nil t)) (nth 2 (find-composition-internal 2 nil nil t))))
  ;; A run whose length no longer matches is invalid.
  (put-text-property 1 2 'composition (cons '(3) nil))
  (check (equal (find-composition-internal 1 nil nil nil) '(1 2 nil)))
  ;; A run that cannot be registered.
  (put-text-property 6 7 'composition (cons '(1 ?a 24) nil))
  (check (equal (find-composition-internal 6 nil nil t) '(6 7)))
  (composite-test--done))

(define-test rules-and-their-matching
  ;; Each row: the rules of the trigger character (at position 3 of
  ;; "xab c"), where to look, the span found and the rule functions called.
  (dolist (row (list
                ;; LOOKBACK 1 starts at the character before.
                (list (list (vector "ab" 1 'cat--one-cluster)) 3 '(2 4 t) '(cat--one-cluster))
                ;; LOOKBACK 0 and no pattern: the character alone.
                (list (list (vector nil 0 'cat--one-cluster)) 3 '(3 4 t) '(cat--one-cluster))
                ;; The pattern is anchored at the start: "b" does not match at "a".
                (list (list (vector "b" 1 'cat--one-cluster)) 3 nil nil)
                ;; An empty match composes nothing.
                (list (list (vector "q*" 1 'cat--one-cluster)) 3 nil nil)
                ;; In list order: the first that composes wins.
                (list (list (vector nil 0 'cat--refuse) (vector "ab" 1 'cat--one-cluster)) 3 '(2 4 t)
                      '(cat--refuse cat--one-cluster))
                (list (list (vector "ab" 1 'cat--one-cluster) (vector nil 0 'cat--refuse)) 3 '(2 4 t)
                      '(cat--one-cluster))
                ;; What is no [PATTERN LOOKBACK FUNCTION] is passed over.
                (list (list [nil 1] "ab" (vector "ab" -1 'cat--refuse) (vector "ab" 'x 'cat--refuse)
                            (vector "ab" 1 'cat--one-cluster))
                      3 '(2 4 t) '(cat--one-cluster))
                ;; A composing function that signals leaves the text as it is.
                (list (list (vector "ab" 1 'cat--fail)) 3 nil '(cat--fail))))
    (cat--with-rules (list (cons ?b (car row)))
      (cat--shown-buffer "xab c")
      (let ((found (cat--span (find-composition-internal (nth 1 row) nil nil nil))))
        (check (equal (list row found (reverse (mapcar #'car cat--calls)))
                      (list row (nth 2 row) (nth 3 row)))))
      (composite-test--done)))
  ;; Nothing is composed in unibyte text.
  (cat--with-rules (list (cons ?b (list (vector "ab" 1 'cat--one-cluster))))
    (cat--shown-buffer "xab c")
    (check (equal (cat--span (find-composition-internal 3 nil nil nil)) '(2 4 t)))
    (set-buffer-multibyte nil)
    (check-not (find-composition-internal 3 nil nil nil))
    (check-not (find-composition-internal 1 nil (string-to-unibyte "xab") nil))
    (composite-test--done))
  ;; The error was logged.
  (check (string-match "Composer broke" (save-current-buffer (set-buffer "*Messages*") (buffer-string)))))

(define-test glyph-strings-from-lisp-are-checked
  ;; A glyph string whose glyphs point past its characters or hold what is no
  ;; number is not taken: the text stays uncomposed.
  (cat--with-rules (list (cons #x301 (list (vector "[a-z]\u0301" 1 'cat--spoil))))
    (cat--shown-buffer "xa\u0301y")
    (dolist (row '(((0 . 0) t) ((1 . 1) t)      ; sound: a first index of 0, a last of 1
                   ((1 . 2) nil) ((0 . -1) nil) ((0 . 2) nil) ((0 . a) nil)
                   ((4 . nil) nil) ((4 . 1.5) nil) ((5 . x) nil) ((7 . nil) nil) ((3 . nil) nil)
                   ((9 . [0 0]) nil) ((9 . [0 0 x]) nil) ((9 . [0 0 1 2]) nil)
                   ((9 . [0 0 3]) t) ((9 . nil) t)))
      (setq cat--bad-glyph (car row))
      (check (equal (list row (and (find-composition-internal 3 nil nil nil) t)) (list row (nth 1 row)))))
    (composite-test--done)))

;;; composite_auto_test.ol ends here
