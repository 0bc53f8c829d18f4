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
