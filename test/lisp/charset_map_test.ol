;;; charset_map_test.ol --- map files, the work area, subsets, enumeration and unification  -*- lexical-binding: t -*-

(load (expand-file-name "charset-helpers.ol" harness-fixtures) nil t)

(define-test map-files
  (let ((charset-map-path (list (expand-file-name "charsets" harness-fixtures))))
    (dolist (row '(("dash" (#x21 . #x3021) (#x50 . #x3050) (#x7E . #x307E))
                   ;; Spaces around the dash: 0x21 maps to 0x7E and 0x3021 starts an entry.
                   ("dash-spaced" (#x21 . #x7E) (#x22 . nil))
                   ("comments" (#x23 . nil) (#x24 . #x3101) (#x25 . nil) (#x26 . #x3103))
                   ("overflow" (#x27 . #x3201) (#x28 . nil) (#x29 . #x3FFFFF) (#x2A . #x3202) (#x89 . nil))
                   ("truncated" (#x21 . #x3300) (#x22 . #x3301) (#x23 . nil))
                   ("duplicates" (#x21 . #x3400) (#x22 . #x3400) (#x23 . #x3402))))
      (let ((name (intern (concat "ct-map-" (car row)))))
        (ct-define name :code-space (ct-space #x21 #xFE) :map (car row))
        (dolist (pair (cdr row))
          (check (equal (list name (car pair) (decode-char name (car pair)))
                        (list name (car pair) (cdr pair)))))))
    ;; Encoding keeps the first code of a character.
    (check (= (encode-char #x3400 'ct-map-duplicates) #x21))
    (check (= (encode-char #x3402 'ct-map-duplicates) #x23))
    (check (= (encode-char #x3401 'ct-map-duplicates) #x23))
    ;; A missing file is a file error after registration.
    (let ((err (ct-error (lambda () (ct-define 'ct-map-missing :code-space (ct-space 0 255) :map "ct-none")))))
      (check (memq (car err) '(file-missing file-error)))
      (check (equal (nth 1 err) "Loading charset map"))
      (check (member "ct-none" err))
      (check (charsetp 'ct-map-missing))
      (check (memq 'ct-map-missing charset-list))
      ;; Its characters stay undecodable: each use tries the file again.
      (check-error file-missing (decode-char 'ct-map-missing #x41)))))

(define-test inhibited-map-loading
  (let ((charset-map-path (list (expand-file-name "charsets" harness-fixtures)))
        (inhibit-load-charset-map t))
    (ct-define 'ct-work :code-space (ct-space #x21 #xFE) :map "duplicates")
    ;; The work area keeps the last code of a character.
    (check (= (encode-char #x3400 'ct-work) #x22))
    (check (= (decode-char 'ct-work #x23) #x3402))
    (check (= (decode-char 'ct-work #x21) #x3400))
    ;; Enumeration reads the area too.
    (let ((runs nil))
      (map-charset-chars (lambda (range _) (push (cons (car range) (cdr range)) runs)) 'ct-work)
      (map-charset-chars (lambda (range _) (push (cons (car range) (cdr range)) runs)) 'ct-work nil #x22 #x22)
      (check (equal runs '((#x3400 . #x3400) (#x3400 . #x3402)))))
    ;; Code indexes and characters beyond the area's tables are left out.
    (ct-define 'ct-wide :code-space (ct-space 0 255 0 255 0 1)
               :map [#x10 #x3500 #x10010 #x3501 #x20 #x30010 #x30 #x20010])
    (check (= (decode-char 'ct-wide #x10) #x3500))
    (check-not (decode-char 'ct-wide #x10010))
    (check-not (encode-char #x3501 'ct-wide))
    (check-not (encode-char #x30010 'ct-wide))
    (check (= (encode-char #x20010 'ct-wide) #x30))
    (check (= (encode-char #x3500 'ct-wide) #x10))
    (clear-charset-maps)
    (check (= (decode-char 'ct-wide #x10) #x3500)))
  ;; Without the area every entry counts.
  (ct-define 'ct-wide2 :code-space (ct-space 0 255 0 255 0 1)
             :map [#x10010 #x3501 #x20 #x30010])
  (check (= (decode-char 'ct-wide2 #x10010) #x3501))
  (check (= (encode-char #x30010 'ct-wide2) #x20)))

(define-test subsets-and-supersets
  (ct-define 'ct-parent :code-space (ct-space 0 255) :code-offset #x330000)
  (ct-define 'ct-sub :code-space (ct-space #x20 #x7F) :subset '(ct-parent #xA0 #xFF -128))
  (ct-define 'ct-other :code-space (ct-space 0 255) :code-offset #x340000)
  (ct-define 'ct-super :code-space (ct-space 0 255 0 1) :superset '(ct-parent (ct-other . #x100)))
  (dolist (row '((ct-sub #x20 #x3300A0) (ct-sub #x7F #x3300FF) (ct-super #x10 #x330010) (ct-super #x110 #x340010)))
    (check (= (decode-char (car row) (nth 1 row)) (nth 2 row)))
    (check (= (encode-char (nth 2 row) (car row)) (nth 1 row))))
  (check-not (encode-char #x330010 'ct-sub))
  (check-not (decode-char 'ct-sub #x1F)))

(define-test enumerating-characters
  (let ((runs nil))
    (ct-define 'ct-enum :code-space (ct-space #x21 #x28) :code-offset #x350000)
    (map-charset-chars (lambda (range arg) (push (list (car range) (cdr range) arg) runs)) 'ct-enum 'x)
    (map-charset-chars (lambda (range _) (push (cons (car range) (cdr range)) runs)) 'ct-enum nil #x23 #x24)
    (check (equal runs '((#x350002 . #x350003) (#x350000 #x350007 x)))))
  (let ((runs nil))
    (ct-define 'ct-enum-map :code-space (ct-space #x21 #x7E) :map [#x21 #x3042 #x22 #x3043 #x23 #x3050 #x24 #x3051])
    (map-charset-chars (lambda (range _) (push (cons (car range) (cdr range)) runs)) 'ct-enum-map)
    (check (equal runs '((#x3050 . #x3051) (#x3042 . #x3043))))
    (setq runs nil)
    (map-charset-chars (lambda (range _) (push (cons (car range) (cdr range)) runs)) 'ct-enum-map nil #x22 #x23)
    (check (equal runs '((#x3050 . #x3050) (#x3043 . #x3043)))))
  (let ((runs nil))
    (map-charset-chars (lambda (range _) (push (cons (car range) (cdr range)) runs)) 'iso-8859-2-right nil #x20 #x22)
    (check (equal runs '((#x2D8 . #x2D8) (#x104 . #x104) (#xA0 . #xA0)))))
  (check-error wrong-type-argument (map-charset-chars (lambda (_r _a) nil) 'ct-none)))

(define-test unification
  (ct-define 'ct-unify :code-space (ct-space 0 255) :code-offset #x360000
             :unify-map [#x41 #x3042 #x42 #x3044])
  (check (= (decode-char 'ct-unify #x41) #x360041))
  (unify-charset 'ct-unify)
  ;; The unify map is loaded on first use.
  (check (= (decode-char 'ct-unify #x41) #x3042))
  (check (= (decode-char 'ct-unify #x43) #x360043))
  (check (= (encode-char #x3044 'ct-unify) #x42))
  (unify-charset 'ct-unify nil t)
  (check (= (decode-char 'ct-unify #x41) #x360041))
  (check-not (encode-char #x3044 'ct-unify))
  ;; A replacement map given to unify-charset.
  (unify-charset 'ct-unify [#x41 #x3046])
  (check (= (decode-char 'ct-unify #x41) #x3046))
  (check (string-search "unify charset: jisx0208" (nth 1 (ct-error (lambda () (unify-charset 'jisx0208))))))
  (ct-define 'ct-low :code-space (ct-space 0 255) :code-offset #x10000)
  (check (string-search "unify charset: ct-low" (nth 1 (ct-error (lambda () (unify-charset 'ct-low))))))
  (ct-define 'ct-unify2 :code-space (ct-space 0 255) :code-offset #x370000)
  (check (equal (car (ct-error (lambda () (unify-charset 'ct-unify2 5)))) 'error))
  (check (equal (nth 1 (ct-error (lambda () (unify-charset 'ct-unify2 5)))) "Bad unify-map"))
  (check-error wrong-type-argument (unify-charset 'ct-none)))

;;; charset_map_test.ol ends here
