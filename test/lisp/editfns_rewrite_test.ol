;;; editfns_rewrite_test.ol --- substituting, translating and transposing text in place  -*- lexical-binding: t -*-

(defvar rewrite-test-changes nil)

(defun rewrite-test-buffer (text)
  (set-buffer (get-buffer-create "rewrite-test"))
  (setq buffer-undo-list nil)
  (set-buffer-multibyte t)
  (widen)
  (erase-buffer)
  (insert text)
  (set-buffer-modified-p nil)
  (setq rewrite-test-changes nil))

(defun rewrite-test-record (&rest args) (setq rewrite-test-changes (cons args rewrite-test-changes)))

(define-test subst-char-in-region
  ;; Each row: the text, the arguments, the text after and the change reported.
  (dolist (row '(("abcabc" (1 7 ?a ?x) "xbcxbc" ((1 5 4)))
                 ("abcabc" (2 7 ?a ?x) "abcxbc" ((4 5 1)))
                 ("abcabc" (1 7 ?z ?x) "abcabc" nil)
                 ("éaéa" (1 5 ?é ?ü) "üaüa" ((1 4 3)))
                 ("a→b→" (1 5 ?→ ?←) "a←b←" ((2 5 3)))))
    (rewrite-test-buffer (car row))
    (let ((after-change-functions (list #'rewrite-test-record)))
      (apply #'subst-char-in-region (nth 1 row)))
    (check (equal (list row (buffer-string) rewrite-test-changes) (list row (nth 2 row) (nth 3 row))))
    (check (eq (buffer-modified-p) (and (nth 3 row) t))))
  ;; Each changed character is recorded for undo.
  (rewrite-test-buffer "aXaX")
  (setq buffer-undo-list nil)
  (subst-char-in-region 1 5 ?a ?b)
  (check (equal (buffer-string) "bXbX"))
  (check (member '("a" . 1) buffer-undo-list))
  (check (member '("a" . 3) buffer-undo-list))
  (subst-char-in-region 1 5 ?b ?a)
  (check-error error (subst-char-in-region 1 5 ?a ?é))
  (check-error wrong-type-argument (subst-char-in-region 1 5 "a" ?b))
  (check-error args-out-of-range (subst-char-in-region 1 50 ?a ?b))
  (check (equal (buffer-string) "aXaX")))

(define-test subst-char-in-region-noundo
  (rewrite-test-buffer "abcabc")
  (setq buffer-undo-list '(marker-of-the-test))
  (let ((file buffer-file-name))
    (subst-char-in-region 1 7 ?b ?y t)
    (check (equal (buffer-string) "aycayc"))
    (check (equal buffer-undo-list '(marker-of-the-test)))
    (check (equal buffer-file-name file)))
  (check-not (buffer-modified-p))
  ;; A modified buffer stays modified.
  (insert "z")
  (subst-char-in-region 1 7 ?y ?b t)
  (check (buffer-modified-p))
  (check (equal (buffer-string) "abcabcz"))
  ;; A read-only buffer: the error after the unwind entries, which restore the list.
  (setq buffer-undo-list '(kept))
  (setq buffer-read-only t)
  (check-error buffer-read-only (subst-char-in-region 1 7 ?a ?b t))
  (setq buffer-read-only nil)
  (check (equal buffer-undo-list '(kept))))

(define-test subst-char-in-region-unibyte
  (rewrite-test-buffer "")
  (set-buffer-multibyte nil)
  (insert "a\341b\341")
  ;; Characters are taken by their low byte.
  (subst-char-in-region 1 5 (+ 256 ?\341) ?c)
  (check (equal (buffer-string) "acbc"))
  (subst-char-in-region 1 5 ?c #x3fffe1)
  (check (equal (buffer-substring-no-properties 1 5) "a\341b\341"))
  (set-buffer-multibyte t))

(define-test translate-region-internal
  (let ((ct (make-char-table 'translation-table))
        (alist-table (make-char-table 'translation-table)))
    (aset ct ?a ?A)
    (aset ct ?b ?é)                       ; longer bytes: through replacement
    (aset ct ?c [?x ?y ?z])
    (aset ct ?d 'not-a-character)
    (aset alist-table ?a '(([?a ?b ?c] . ?1) ([?a ?b] . [?2 ?2]) ([?a] . ?3)))
    ;; Each row: the text, the table, the region, the count and the text after.
    (dolist (row `(("abcd" "xyz" 1 5 0 "abcd")          ; the string is shorter than the codes
                   ("\1\2a" "\0AB" 1 4 2 "ABa")
                   ("\1é" "\0é" 1 3 1 "éé")
                   ("abcd" ,ct 1 5 5 "Aéxyzd")
                   ("cc" ,ct 1 3 6 "xyzxyz")
                   ("abcab" ,alist-table 1 6 3 "122")
                   ("abcab" ,alist-table 1 3 2 "22cab")  ; [?a ?b ?c] reaches past the end
                   ("abab" ,alist-table 2 5 2 "ab22")
                   ("ax" ,alist-table 1 3 1 "3x")))
      (rewrite-test-buffer (car row))
      (check (equal (list row (translate-region-internal (nth 2 row) (nth 3 row) (nth 1 row)) (buffer-string))
                    (list row (nth 4 row) (nth 5 row))))))
  (rewrite-test-buffer "abc")
  (check-error error (translate-region-internal 1 3 [1 2]))
  (check-error error (translate-region-internal 1 3 (make-char-table 'other)))
  ;; In a unibyte buffer a multibyte string table is made unibyte first.
  (set-buffer-multibyte nil)
  (erase-buffer)
  (insert "\1\2")
  (check (= (translate-region-internal 1 3 "\0xy") 2))
  (check (equal (buffer-string) "xy"))
  (set-buffer-multibyte t))

;; The text and properties the model expects after exchanging A..B with C..D.
(defun rewrite-test-model (a b c d)
  (concat (buffer-substring (point-min) a) (buffer-substring c d) (buffer-substring b c)
          (buffer-substring a b) (buffer-substring d (point-max))))

(defun rewrite-test-moved (pos a b c d)
  "Where the character at POS goes when A..B and C..D are exchanged."
  (cond ((or (< pos a) (>= pos d)) pos)
        ((< pos b) (+ pos (- d b)))
        ((< pos c) (+ pos (- (- d c) (- b a))))
        (t (- pos (- c a)))))

(defun rewrite-test-positions (n)
  (let (ps) (dotimes (i n) (setq ps (cons (- n i) ps))) ps))

(define-test transpose-regions
  ;; Each row: the regions, as given (either order).  The text is multibyte,
  ;; each piece with a property of its own, and a marker at every position.
  (dolist (regions '((1 3 3 6)            ; adjacent, region 1 shorter in bytes
                     (3 6 1 3)            ; the same, given in the other order
                     (1 4 4 5)            ; adjacent, region 1 longer in bytes
                     (1 3 5 7)            ; equal bytes, equal characters
                     (1 3 7 8)            ; equal bytes (ab, é), different characters
                     (2 3 4 9)            ; region 1 shorter in bytes, apart
                     (1 6 8 10)           ; region 1 longer in bytes, apart
                     (1 1 4 6)))          ; an empty region 1 away from region 2
    (rewrite-test-buffer "abé→cdéfgh")
    (dotimes (i 10) (put-text-property (1+ i) (+ i 2) 'n i))
    (let* ((a (min (nth 0 regions) (nth 2 regions))) (b (if (= a (nth 0 regions)) (nth 1 regions) (nth 3 regions)))
           (c (if (= a (nth 0 regions)) (nth 2 regions) (nth 0 regions)))
           (d (if (= a (nth 0 regions)) (nth 3 regions) (nth 1 regions)))
           (want (rewrite-test-model a b c d))
           (orig (buffer-string))
           (markers (let (ms) (dotimes (i 11) (setq ms (cons (copy-marker (1+ i)) ms))) (nreverse ms)))
           (after-change-functions (list #'rewrite-test-record)))
      (goto-char 4)
      (apply #'transpose-regions regions)
      (check (equal (list regions (equal-including-properties (buffer-string) want)) (list regions t)))
      (check (equal (list regions (point)) (list regions (rewrite-test-moved 4 a b c d))))
      (check (equal (list regions (mapcar #'marker-position markers))
                    (list regions (mapcar (lambda (p) (rewrite-test-moved p a b c d)) (rewrite-test-positions 11)))))
      ;; Byte positions agree with characters: each marker is still before its character.
      (check (equal (list regions (mapcar (lambda (m) (char-after m)) markers))
                    (list regions (mapcar (lambda (p) (and (<= p 10) (aref orig (1- p)))) (rewrite-test-positions 11)))))
      (check (equal (list regions rewrite-test-changes) (list regions (list (list a d (- d a)))))))))

(define-test transpose-regions-leave-markers
  (rewrite-test-buffer "abé→cdéfgh")
  (let ((m (copy-marker 7)) (n (copy-marker 9)))
    (transpose-regions 1 3 6 9 t)
    (check (equal (buffer-string) "défé→cabgh"))
    (check (= (marker-position m) 7))
    (check (= (marker-position n) 9))
    ;; The byte positions follow: characters at the markers are the new ones.
    (check (eq (char-after m) ?a))
    (check (eq (char-after n) ?g))
    (goto-char m)
    (insert "|")
    (check (equal (buffer-string) "défé→c|abgh"))))

(define-test transpose-regions-errors
  (rewrite-test-buffer "abcdef")
  (let ((after-change-functions (list #'rewrite-test-record)))
    (check-error error (transpose-regions 1 4 3 6))
    (check (equal (condition-case e (transpose-regions 1 4 3 6) (error e)) '(error "Transposed regions overlap")))
    (check-not (transpose-regions 1 3 3 3))
    (check-not (transpose-regions 3 3 1 3))
    (check-error args-out-of-range (transpose-regions 1 2 5 20))
    (check (equal (buffer-string) "abcdef"))
    (check-not rewrite-test-changes)
    (check-not (buffer-modified-p)))
  ;; The undo records cover the old text of what changed.
  (dolist (row '(((1 3 3 6) ("abé→c" . 1))
                 ((1 2 5 6) ("a" . 1) ("c" . 5))
                 ((1 3 5 7) ("ab" . 1) ("cd" . 5))
                 ((1 3 7 8) ("abé→cdé" . 1))))     ; equal bytes, not characters: one change
    (rewrite-test-buffer "abé→cdé")
    (goto-char 4)
    (setq buffer-undo-list nil)
    (apply #'transpose-regions (car row))
    (check (equal (list row (rewrite-test-deletions buffer-undo-list)) (list row (reverse (cdr row)))))))

(defun rewrite-test-deletions (list)
  (let (out)
    (dolist (e list) (if (and (consp e) (stringp (car e))) (setq out (cons e out))))
    (nreverse out)))
