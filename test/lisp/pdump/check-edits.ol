;;; check-edits.ol --- dumped objects edited in a process started from make.ol's dump  -*- lexical-binding: t -*-

;; Run with the harness in a process started from the dump, after check.ol
;; or alone.

(defun pdt-props-state ()
  "The text of pdt-props with its properties, then a few scans' results."
  (list (let ((old (current-buffer)))
          (set-buffer pdt-props)
          (prog1 (buffer-substring 1 17) (set-buffer old)))
        ;; The scans climb from node to node through the parent links.
        (next-single-property-change 4 'pdt-p pdt-props)
        (previous-single-property-change 10 'face pdt-props)))

(defun pdt-props-as-made-p ()
  "Whether pdt-props holds what make.ol left in it, property for property."
  (let ((state (pdt-props-state)))
    (and (equal-including-properties
          (car state)
          #("abcdefghijklmnop" 1 3 (face bold) 3 5 (face bold pdt-p 1) 5 8 (pdt-p 1) 8 9 (face italic pdt-p 1)
            9 11 (pdt-p 1) 12 15 (pdt-p 2)))
         (equal (cdr state) '(12 9)))))

(defun pdt-verify-charsets ()
  "Check the charsets defined and used before the dump."
  (check (equal (list pdt-charset-uses pdt-charset-state
                      (mapcar #'charset-id-internal '(pdt-offset pdt-mapped pdt-sub pdt-unified koi8-r))
                      (delq 'pdt-after-load (charset-priority-list)) (iso-charset 2 94 ?~)
                      (charset-plist 'pdt-alias-charset))
                (list '(#x0430 #xC2) '(#x4E01 #x23 #x3046) pdt-charset-ids pdt-charset-order 'pdt-offset
                      '(:doc "offset"))))
  ;; Each row: charset, code point, character; both ways.
  (let ((rows '((pdt-offset #x2221 #x30005E) (pdt-mapped #x24 #x4E02) (pdt-sub 2 #x4E01) (pdt-unified #x41 #x3046)
                (pdt-unified #x42 #x310042) (koi8-r #xC1 #x0430) (iso-8859-2 #xA1 #x104) (eight-bit #x80 #x3FFF80))))
    (check (equal (mapcar (lambda (row) (list (decode-char (car row) (nth 1 row)) (encode-char (nth 2 row) (car row))))
                          rows)
                  (mapcar (lambda (row) (list (nth 2 row) (nth 1 row))) rows))))
  (check (equal (mapcar #'char-charset '(#x4E01 #x0431 #x3FFF80)) '(pdt-mapped koi8-r eight-bit))))

(define-test dumped-objects-are-mutable
  ;; A wider character gets fresh data; the string next to it is untouched.
  (let ((s (copy-sequence pdt-neighbour)))
    (aset pdt-widen 1 #x1F600)
    (check (equal pdt-widen (concat (list #x2192 #x1F600 ?c))))
    (check (equal pdt-neighbour s)))
  (puthash "new-key" 'new pdt-equal-table)
  (dotimes (i 200) (puthash (list i) i pdt-equal-table))
  (check (eq (gethash "new-key" pdt-equal-table) 'new))
  (check (= (gethash "key3" pdt-equal-table) 3))
  (check (= (gethash (list 150) pdt-equal-table) 150))
  (setcar pdt-list 'changed)
  (garbage-collect)
  (check (eq (car pdt-list) 'changed))
  (setcar pdt-list 1)
  (set-buffer pdt-buffer)
  (goto-char (point-max))
  (insert (make-string 5000 ?x))        ; text moves out of the image
  (check (= (buffer-size) 5011))
  (check (= (marker-position pdt-marker) 4))
  (delete-region 12 (point-max))
  (goto-char 3)
  (set-buffer "*scratch*")
  (intern "pdt-made-after-load")
  (check (intern-soft "pdt-made-after-load")))

(define-test dumped-indirect-buffers-share-and-die
  (if (buffer-live-p pdt-doomed)
      (progn
        ;; An edit in the indirect buffer moves the base's point.
        (set-buffer pdt-doomed-indirect)
        (goto-char 1)
        (insert ">")
        (set-buffer pdt-doomed)
        (check (equal (buffer-string) ">doomed text"))
        (check (= (point) 5))
        (set-buffer "*scratch*")
        ;; Killing the base kills the indirect buffer first.
        (check (kill-buffer pdt-doomed))
        (check-not (buffer-live-p pdt-doomed-indirect))
        ;; A text still in the image, which is never freed.
        (check (kill-buffer pdt-imaged))
        (check-not (buffer-live-p pdt-imaged)))
    ;; A later generation was dumped with them killed.
    (check-not (or (buffer-live-p pdt-doomed-indirect) (buffer-live-p pdt-imaged))))
  (garbage-collect)
  (check (buffer-live-p pdt-buffer)))

(defvar pdt-props-edited nil "Whether pdt-props was edited before the dump this process started from.")

(define-test dumped-property-tree-takes-edits
  ;; The loaded tree is edited in place: splits and rotations that replace
  ;; the root through the dumped owner, insertion and deletion, a collection
  ;; that rebalances it; then the properties are put back for later dumps.
  (check (pdt-props-as-made-p))
  (set-buffer pdt-props)
  ;; Node for node as written by make.ol; later generations see the splits below.
  (unless pdt-props-edited
    (check (equal (object-intervals pdt-props)
                '((0 1 nil) (1 3 (face bold)) (3 5 (pdt-p 1 face bold)) (5 8 (pdt-p 1)) (8 9 (face italic pdt-p 1))
                  (9 11 (pdt-p 1)) (11 12 nil) (12 15 (pdt-p 2)) (15 16 nil)))))
  (setq pdt-props-edited t)
  (put-text-property 1 2 'pdt-q 0)
  (put-text-property 15 16 'pdt-q 7)
  (goto-char 5)
  (insert-and-inherit "XY")
  (garbage-collect)
  (check (equal (list (get-text-property 1 'pdt-q) (get-text-property 5 'pdt-p) (get-text-property 6 'face)
                      (get-text-property 17 'pdt-q))
                '(0 1 bold 7)))
  (delete-region 5 7)
  (remove-list-of-text-properties 1 17 '(pdt-q))
  (check (pdt-props-as-made-p))
  (set-buffer "*scratch*"))

(define-test charsets-defined-after-load
  ;; New charsets take the next ids of the table brought back by the dump.
  (let ((next (1+ (apply #'max (mapcar #'charset-id-internal charset-list)))))
    (unless (charsetp 'pdt-after-load)
      (define-charset-internal 'pdt-after-load nil [0 15 0 0 0 0 0 0] nil nil nil nil nil nil nil nil #x320000
                               nil nil nil nil nil)
      (check (= (charset-id-internal 'pdt-after-load) next))))
  (check (= (decode-char 'pdt-after-load 3) #x320003))
  (pdt-verify-charsets))

(define-test fonts-after-load
  (check (equal (list (font-get pdt-font-spec :family) (font-get pdt-font-spec :weight)
                      (font-get pdt-font-spec :size) (font-get pdt-font-spec :lang))
                '(Mono bold 12.5 ja)))
  (check (eq (font-get pdt-font-partial :slant) 'roman))
  ;; The row the name added before the dump is still found by a strict conversion.
  (check (eq (font-get (font-spec :slant 'roman) :slant) 'roman))
  (check (= (length font-weight-table) 11))
  (check (equal (aref font-weight-table 7) [200 bold]))
  (check (equal (aref font-slant-table 3) [200 italic i ot]))
  (check (equal (prin1-to-string pdt-font-spec)
                "#<font-spec nil nil Mono nil nil bold nil nil 12.5 nil nil nil ((:lang . ja))>")))

(define-test module-state-after-load
  ;; What the dump hooks set up again: the profiler's log stays marked
  ;; across collections, threads run and join.
  (profiler-memory-start)
  (dotimes (i 100) (list i i))
  (garbage-collect)
  (check (hash-table-p (profiler-memory-log)))
  (profiler-memory-stop)
  (check (= (thread-join (make-thread (lambda () (+ 1 2)))) 3)))

;;; check-edits.ol ends here
