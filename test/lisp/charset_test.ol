;;; charset_test.ol --- defining charsets, map files, conversion and priorities  -*- lexical-binding: t -*-

(defun ct-define (name &rest props)
  "Define the charset NAME; PROPS give the attributes by keyword, nil elsewhere."
  (let ((v (make-vector 17 nil))
        (keys '(:dimension 1 :code-space 2 :min-code 3 :max-code 4 :iso-final-char 5 :iso-revision 6
                :vomb-id 7 :ascii-compatible-p 8 :supplementary-p 9 :invalid-code 10 :code-offset 11
                :map 12 :subset 13 :superset 14 :unify-map 15 :plist 16)))
    (aset v 0 name)
    (while props
      (aset v (plist-get keys (car props)) (car (cdr props)))
      (setq props (cdr (cdr props))))
    (apply #'define-charset-internal (append v nil))))

(defun ct-space (&rest bytes)
  "A code space of the given min/max pairs, zero-filled to eight."
  (vconcat bytes (make-vector (- 8 (length bytes)) 0)))

(defun ct-error (thunk)
  "The error THUNK signals, or nil."
  (condition-case err (progn (funcall thunk) nil) (error err)))

(defun ct-registry ()
  "What a failed definition must leave as it was."
  (list (copy-sequence charset-list) (charset-priority-list) (get-unused-iso-final-char 1 94)
        (get-unused-iso-final-char 2 96)))

(define-test built-in-charsets
  (check (equal (mapcar #'charset-id-internal '(ascii iso-8859-1 unicode rerid eight-bit)) '(0 1 2 3 4)))
  (let ((order (charset-priority-list)))
    (check (equal (list (nth 0 order) (nth 1 order) (nth 2 order)) '(ascii iso-8859-1 unicode)))
    (check (equal (nthcdr (- (length order) 2) order) '(rerid eight-bit))))
  (check (eq (iso-charset 1 94 ?B) 'ascii))
  (dolist (row '((decode-char eight-bit #x80 #x3FFF80) (decode-char eight-bit #xFF #x3FFFFF)
                 (decode-char eight-bit #x7F nil) (decode-char unicode #x10FFFF #x10FFFF)
                 (decode-char unicode #x110000 nil) (decode-char rerid #x3FFF7F #x3FFF7F)
                 (decode-char ascii #x80 nil) (decode-char iso-8859-1 #xE9 #xE9)
                 (encode-char #x3FFF80 eight-bit #x80) (encode-char #x3FFF80 rerid nil)
                 (encode-char #xE9 ascii nil) (encode-char #x110000 unicode nil)))
    (check (equal (funcall (car row) (nth 1 row) (nth 2 row)) (nth 3 row)))))

(define-test code-spaces-and-offsets
  ;; The offset method shows the code index: the character is index + offset.
  (ct-define 'ct-9494 :code-space (ct-space 33 126 33 126) :code-offset #x200000)
  (ct-define 'ct-narrow :code-space (ct-space 33 126 33 126) :min-code #x2221 :code-offset #x200000)
  (ct-define 'ct-linear :code-space (ct-space 0 255 0 255) :code-offset #x210000)
  (dolist (row '((ct-9494 #x2121 #x200000) (ct-9494 #x2221 #x20005E) (ct-9494 #x217F nil)
                 (ct-9494 #x2120 nil) (ct-9494 #x7E7E #x202283) (ct-9494 #x7F21 nil)
                 (ct-narrow #x2221 #x200000) (ct-narrow #x2121 nil) (ct-narrow #x2321 #x20005E)
                 (ct-linear #x0000 #x210000) (ct-linear #xFFFF #x21FFFF) (ct-linear #x10000 nil)))
    (check (equal (decode-char (car row) (nth 1 row)) (nth 2 row))))
  (check (= (encode-char #x20005E 'ct-9494) #x2221))
  (check (= (encode-char #x20005E 'ct-narrow) #x2321))
  (check-not (encode-char #x202284 'ct-9494))
  ;; Offset 0 over characters beyond ASCII makes the charset ASCII-compatible:
  ;; codes below #x80 are then themselves.
  (ct-define 'ct-forced :code-space (ct-space 32 255) :code-offset 0)
  (ct-define 'ct-small :code-space (ct-space 32 126) :code-offset 0)
  (check (= (decode-char 'ct-forced #x41) #x41))
  (check (= (decode-char 'ct-small #x41) #x21))
  ;; The last character may be the very last one.
  (ct-define 'ct-top :code-space (ct-space 0 254) :code-offset #x3FFF01 :supplementary-p t)
  (check (= (decode-char 'ct-top 254) #x3FFFFF)))

(define-test definition-errors-leave-the-registry
  ;; Each row: the attributes, then the error symbol and message expected.
  (let ((ok (list :code-space (ct-space 33 126) :code-offset #x200000))
        (full (ct-space 0 255 0 255 0 255 0 255)))
    (dolist (row `(((:code-space ,(ct-space 0 256) :code-offset 0) args-out-of-range)
                   ((:code-space ,(ct-space 10 5) :code-offset 0) args-out-of-range)
                   ((:code-space [0 255] :code-offset 0) args-out-of-range)
                   ((:dimension 5 ,@ok) args-out-of-range)
                   ((:min-code 32 ,@ok) args-out-of-range)
                   ((:max-code 127 ,@ok) args-out-of-range)
                   ((:code-space ,full :code-offset 0) error "Attribute :invalid-code must be specified")
                   ((:iso-final-char 47 ,@ok) error "Invalid iso-final-char: 47")
                   ((:iso-final-char 128 ,@ok) error "Invalid iso-final-char: 128")
                   ((:iso-final-char ?A ,@ok) nil)
                   ((:iso-revision 64 ,@ok) args-out-of-range)
                   ((:vomb-id 128 ,@ok) error "Invalid rerid-vomb-id: 128")
                   ((:vomb-id 256 ,@ok) error "Invalid rerid-vomb-id: 256")
                   ((:vomb-id -1 ,@ok) wrong-type-argument)
                   ((:code-space ,(ct-space 0 255) :code-offset #x3FFF01) error "Unsupported max char: 4194304")
                   ((:code-space ,(ct-space 0 255)) error "None of :code-offset, :map, :parents are specified")
                   ((:code-space ,(ct-space 0 255) :code-offset -1) wrong-type-argument)
                   ((:code-space ,(ct-space 0 255) :subset (ct-none 0 255 0)) wrong-type-argument)
                   ((:code-space ,(ct-space 0 255) :subset (ascii -1 255 0)) wrong-type-argument)
                   ((:code-space ,(ct-space 0 255) :superset (ascii (ct-none . 0))) wrong-type-argument)
                   ((:unify-map 5 ,@ok) wrong-type-argument)
                   ((:plist 5 ,@ok) wrong-type-argument)))
      (let* ((before (ct-registry))
             (err (ct-error (lambda () (apply #'ct-define 'ct-bad (car row))))))
        (if (eq (nth 1 row) nil)
            ;; The one valid row checks that the table's errors are not the helper's.
            (check (eq (iso-charset 1 94 ?A) 'ct-bad))
          (check (eq (car err) (nth 1 row)))
          (if (nth 2 row) (check (equal (nth 1 err) (nth 2 row))))
          (check (equal (ct-registry) before))
          (check-not (and (charsetp 'ct-bad) (not (eq (iso-charset 1 94 ?A) 'ct-bad))))))))
  (check-error wrong-type-argument (define-charset-internal "name" nil (ct-space 0 255) nil nil nil nil nil
                                                            nil nil nil 0 nil nil nil nil nil))
  (check-error wrong-number-of-arguments (apply #'define-charset-internal (make-list 16 nil)))
  (check-error wrong-number-of-arguments (apply #'define-charset-internal (make-list 18 nil))))

(define-test iso-final-and-legacy-id-bounds
  (dolist (final '(48 127))
    (ct-define (intern (concat "ct-final-" (number-to-string final)))
               :code-space (ct-space 33 126 33 126 33 126) :code-offset #x300000 :iso-final-char final)
    (check (charsetp (intern (concat "ct-final-" (number-to-string final))))))
  (check (eq (iso-charset 3 94 48) 'ct-final-48))
  ;; The queries take final bytes up to `~' only.
  (check (string-search "Invalid FINAL-CHAR" (nth 1 (ct-error (lambda () (iso-charset 3 94 127))))))
  (dolist (id '(0 129 255))
    (ct-define 'ct-vomb :code-space (ct-space 33 126) :code-offset #x300000 :vomb-id id)
    (check (charsetp 'ct-vomb)))
  ;; The ISO parameters of the query primitives.
  (check (equal (nth 1 (ct-error (lambda () (iso-charset 4 94 ?A))))
                "Invalid DIMENSION 4, it should be 1, 2, or 3"))
  (check (equal (nth 1 (ct-error (lambda () (iso-charset 1 95 ?A)))) "Invalid CHARS 95, it should be 94 or 96"))
  (check (string-search "Invalid FINAL-CHAR" (nth 1 (ct-error (lambda () (iso-charset 1 94 ?\s))))))
  (check-error wrong-type-argument (iso-charset 1.0 94 ?A))
  (check-error wrong-type-argument (declare-equiv-charset 1 94 ?Z 'ct-none)))

(define-test unused-final-chars-and-equivalents
  (check (= (get-unused-iso-final-char 3 96) ?0))
  (ct-define 'ct-final-zero :code-space (ct-space 32 127 32 127 32 127) :code-offset #x300000 :iso-final-char ?0)
  (check (= (get-unused-iso-final-char 3 96) ?1))
  (let ((c ?1))
    (while (<= c ??)
      (declare-equiv-charset 3 96 c 'ascii)
      (setq c (1+ c))))
  (check-not (get-unused-iso-final-char 3 96))
  (check (eq (iso-charset 3 96 ??) 'ascii))
  (check (= (get-unused-iso-final-char 1 96) ?0)))

(define-test priority-order-of-new-charsets
  (ct-define 'ct-plain :code-space (ct-space 0 15) :code-offset #x310000)
  (ct-define 'ct-supp :code-space (ct-space 0 15) :code-offset #x310010 :supplementary-p t)
  (let ((order (charset-priority-list)))
    ;; A plain charset goes before the first supplementary one, a supplementary at the end.
    (check (eq (nth 1 (memq 'ct-plain order)) 'rerid))
    (check (equal (nthcdr (- (length order) 1) order) '(ct-supp)))
    (check (eq (car charset-list) 'ct-supp)))
  ;; Redefinition keeps the id and the place, changes the attributes, lists nothing again.
  (let ((id (charset-id-internal 'ct-plain))
        (order (charset-priority-list))
        (count (length charset-list)))
    (ct-define 'ct-plain :code-space (ct-space 0 15) :code-offset #x310100 :plist '(:doc "again"))
    (check (= (charset-id-internal 'ct-plain) id))
    (check (equal (charset-priority-list) order))
    (check (= (length charset-list) count))
    (check (equal (charset-plist 'ct-plain) '(:doc "again")))
    (check (= (decode-char 'ct-plain 0) #x310100))))

(define-test aliases-and-plists
  (ct-define 'ct-named :code-space (ct-space 33 126 33 126) :code-offset #x320000 :iso-final-char ?~
             :plist (list :doc "named"))
  (define-charset-alias 'ct-nick 'ct-named)
  (check (charsetp 'ct-nick))
  (check (eq (car charset-list) 'ct-nick))
  (check (eq (charset-plist 'ct-nick) (charset-plist 'ct-named)))
  (check (= (charset-id-internal 'ct-nick) (charset-id-internal 'ct-named)))
  (check (eq (iso-charset 2 94 ?~) 'ct-named))
  (check-not (memq 'ct-nick (charset-priority-list)))
  (check (equal (set-charset-plist 'ct-nick '(:doc "both")) '(:doc "both")))
  (check (equal (charset-plist 'ct-named) '(:doc "both")))
  (dolist (bad '(ct-none "ascii" 1 nil))
    (check-error wrong-type-argument (charset-plist bad)))
  (check-not (charsetp "ascii"))
  (check-error wrong-type-argument (define-charset-alias 'ct-x 'ct-none)))

(defun ct-keeping-priority (thunk)
  "Call THUNK, then put the priority list back as it was."
  (let ((order (charset-priority-list)))
    (unwind-protect (funcall thunk)
      (apply #'set-charset-priority order))))

(define-test priorities
  (ct-keeping-priority
   (lambda ()
  (let ((before (charset-priority-list)))
    (set-charset-priority 'jisx0208 'ksc5601 'jisx0208)
    (let ((after (charset-priority-list)))
      (check (equal (list (nth 0 after) (nth 1 after)) '(jisx0208 ksc5601)))
      (check (equal (nthcdr 2 after) (delq 'jisx0208 (delq 'ksc5601 (copy-sequence before))))))
    (check (eq (charset-priority-list t) 'jisx0208))
    ;; A bad argument anywhere changes nothing.
    (let ((now (charset-priority-list)))
      (check-error wrong-type-argument (set-charset-priority 'gb2312 'ct-none 'big5))
      (check (equal (charset-priority-list) now))))
  (let* ((list (list 'big5 'ascii 'ksc5601 'jisx0208))
         (sorted (sort-charsets list)))
    (check (eq sorted list))
    (check (equal sorted '(jisx0208 ksc5601 ascii big5))))
  (check-error wrong-type-argument (sort-charsets '(ascii ct-none))))))

(define-test charset-of-a-character
  (ct-keeping-priority
   (lambda ()
  (check (eq (char-charset ?a) 'ascii))
  (check (eq (char-charset #x3042) 'unicode))
  (check (eq (char-charset #x3FFF80) 'eight-bit))
  (check (eq (char-charset #x3F0000) 'rerid))
  (check (eq (char-charset #x3042 '(iso-8859-2 ksc5601 jisx0208)) 'ksc5601))
  (check-not (char-charset #x3042 '(iso-8859-2)))
  (define-charset-alias 'ct-kana-alias 'jisx0208)
  (check (eq (char-charset #x3042 '(ct-kana-alias)) 'ct-kana-alias))
  (check-error wrong-type-argument (char-charset #x3042 '(ct-none)))
  (check-error wrong-type-argument (char-charset -1))
  ;; The charsets not named last stand behind unicode for Unicode characters:
  ;; e-acute is in iso-8859-1, which now follows the preferred ones.
  (set-charset-priority 'jisx0201 'jisx0208)
  (check (eq (char-charset #x3042) 'jisx0208))
  (check (eq (char-charset #xE9) 'unicode))
  (check (eq (char-charset #x3FFF80) 'eight-bit))
  (check (equal (split-char ?a) '(ascii 97)))
  (check (equal (split-char #x3042) '(jisx0208 36 34)))
  (check (equal (split-char #xE9) '(unicode 0 0 233)))
  (check (equal (split-char #x3FFFFF) '(eight-bit 255))))))

(define-test make-char-and-code-points
  (dolist (row '(((jisx0208 #x24 #x22) #x3042) ((jisx0208 #xA4 #xA2) #x3042) ((jisx0208 #x24) #x3041)
                 ((ascii) 0) ((ascii #x41) #x41) ((big5 #xA4 #x40) #x4E00)
                 ((iso-8859-2-right #xA1) #x104) ((iso-8859-2-right #x21) #x104)))
    (check (equal (apply #'make-char (car row)) (nth 1 row))))
  (check (= (make-char 'big5) (decode-char 'big5 #xA140)))
  (check-error args-out-of-range (make-char 'jisx0208 256))
  (check-error wrong-type-argument (make-char 'jisx0208 -1))
  (check (equal (ct-error (lambda () (make-char 'jisx0208 #x7F #x7F))) '(error "Invalid code(s)")))
  (check (equal (ct-error (lambda () (make-char 'big5 #x30 #x30))) '(error "Invalid code(s)")))
  (check (= (decode-char 'jisx0208 '(0 . #x2422)) #x3042))
  (check-not (decode-char 'jisx0208 #x7F7F))
  (check-not (encode-char ?a 'jisx0208))
  (check (= (encode-char #x3042 'jisx0208) #x2422))
  (check-error wrong-type-argument (encode-char 'x 'ct-none))
  (check-error wrong-type-argument (decode-char 'ct-none 0)))

(define-test charsets-of-text
  (ct-keeping-priority
   (lambda ()
  (set-buffer (get-buffer-create " ct-text"))
  (check (equal (find-charset-region (point) (point)) '(ascii)))
  (insert "ab")
  (check (equal (find-charset-region 1 3) '(ascii)))
  (insert #x3042 "c" #xE9)
  (goto-char 2)                         ; the gap inside the region
  (insert "x")
  (check (equal (find-charset-region 1 (point-max)) '(ascii iso-8859-1 unicode)))
  (check (equal (find-charset-region (point-max) 4) '(ascii iso-8859-1 unicode)))
  (set-charset-priority 'jisx0208)
  (check (equal (charset-after 4) 'jisx0208))
  (check (equal (charset-after 1) 'ascii))
  (check-not (charset-after (point-max)))
  (check (equal (find-charset-string (string ?a #x3042)) '(ascii jisx0208)))
  (check (equal (find-charset-string (string-to-multibyte "")) '(ascii)))
  (check (equal (find-charset-string (string-to-unibyte "A\351")) '(ascii eight-bit)))
  (check-not (find-charset-string (string-to-unibyte "")))
  ;; A translation table applies before the charset is chosen.
  (let ((table (make-char-table 'translation-table)))
    (aset table ?b #x3044)
    (check (equal (find-charset-string (string ?b #x3042) table) '(jisx0208)))
    (check (equal (find-charset-string (string ?b ?c #x3042) table) '(ascii jisx0208)))
    (check (equal (find-charset-string (string-to-multibyte "b") table) '(ascii))))
  (check-error wrong-type-argument (find-charset-string 'a))
  (check-error args-out-of-range (find-charset-region 1 1000)))))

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
    ;; Code indexes and characters beyond the area's tables are left out.
    (ct-define 'ct-wide :code-space (ct-space 0 255 0 255 0 255) :invalid-code #xFFFFFF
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
  (ct-define 'ct-wide2 :code-space (ct-space 0 255 0 255 0 255) :invalid-code #xFFFFFF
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

;;; charset_test.ol ends here
