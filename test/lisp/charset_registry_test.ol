;;; charset_registry_test.ol --- ISO designations, legacy ids, the order of new charsets, aliases  -*- lexical-binding: t -*-

(load (expand-file-name "charset-helpers.ol" harness-fixtures) nil t)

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

;;; charset_registry_test.ol ends here
