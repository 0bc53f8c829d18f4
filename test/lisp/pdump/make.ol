;;; make.ol --- a heap with one of every dumpable kind, then a dump of it  -*- lexical-binding: t -*-

;; Loaded after the harness; `pdt-dump' writes the dump that check.ol
;; examines in a process started from it.

(defvar pdt-list (list 1 'two "three" 4.5))
(defvar pdt-shared (let ((x (list 'a 'b))) (list x x)))
(defvar pdt-circular (let ((l (list 1 2))) (setcdr (cdr l) l) l))
(defvar pdt-unibyte "abc\377")
(defvar pdt-multibyte "h\351llo \x2192 \x1F600")
(defvar pdt-widen (concat "\x2192" "bc"))   ; aset after load makes it wider
(defvar pdt-neighbour (concat "\x2192" "de"))
(defvar pdt-propertized (let ((s (copy-sequence "bold text")))
                          (put-text-property 0 4 'face 'bold s)
                          s))
(defvar pdt-floats (list 1.5 -0.0 1e300 (/ 0.0 0.0)))
(defvar pdt-big (expt 2 200))
(defvar pdt-negbig (- (expt 3 100)))
(defvar pdt-vector (vector 1 [2 3] "four" nil))
(defvar pdt-record (record 'pdt-thing 1 "two"))
(defvar pdt-bool (let ((b (make-bool-vector 100 nil)))
                   (aset b 0 t) (aset b 63 t) (aset b 99 t)
                   b))
(defvar pdt-char-table (let ((ct (make-char-table 'pdt-test 'none)))
                         (aset ct ?a 'letter-a)
                         (aset ct #x2192 'arrow)
                         (set-char-table-range ct '(#x4e00 . #x4eff) 'cjk)
                         ct))
(defvar pdt-eq-table (let ((h (make-hash-table :test 'eq)))
                       (puthash 'k1 'v1 h) (puthash 7 "seven" h)
                       h))
(defvar pdt-equal-table (let ((h (make-hash-table :test 'equal)))
                          (dotimes (i 50) (puthash (concat "key" (number-to-string i)) i h))
                          (puthash '(a b) 'list-key h)
                          (puthash 2.5 'float-key h)
                          (remhash "key7" h)
                          h))
(defvar pdt-eql-table (let ((h (make-hash-table :test 'eql)))
                        (puthash 1.0 'one h) (puthash (expt 2 70) 'big h)
                        h))
(defvar pdt-weak-table (let ((h (make-hash-table :test 'eq :weakness 'value)))
                         (puthash 'kept pdt-list h)
                         h))
(defvar pdt-empty-table (make-hash-table :test 'equal))
(defvar pdt-closure (let ((n 5)) (lambda (x) (+ x n))))
(defvar pdt-bytecode #[257 "\211\302\\\207" [5 nil 37] 3])
(defvar pdt-uninterned (let ((s (make-symbol "pdt-loner"))) (list s s)))
(defvar pdt-obarray (let ((ob (obarray-make)))
                      (set (intern "inside" ob) 'inner-value)
                      ob))
(defvar pdt-finalizer (make-finalizer (lambda () nil)))
(defvar pdt-target 'target-value)
(defvaralias 'pdt-alias 'pdt-target)
(defvar pdt-local 'global-value)
(make-variable-buffer-local 'pdt-local)

(defun pdt-square (x) "Square X." (* x x))
(put 'pdt-square 'pdt-prop "on the plist")

(defvar pdt-buffer (get-buffer-create "pdt-buffer"))
(defvar pdt-marker nil)
(defvar pdt-loose-marker (make-marker))
(set-buffer pdt-buffer)
(insert "hello\nworld")
(setq pdt-local 'buffer-value)
(setq pdt-marker (copy-marker 4))
(goto-char 3)
(set-buffer "*scratch*")
(defvar pdt-indirect (make-indirect-buffer pdt-buffer "pdt-indirect"))
;; A tree made through the indirect buffer is owned by it and hangs from the base's text.
(set-buffer pdt-indirect)
(put-text-property 1 6 'pdt-via 'indirect)
(set-buffer "*scratch*")
(defvar pdt-killed (let ((b (get-buffer-create "pdt-killed"))) (kill-buffer b) b))
(defvar pdt-doomed (get-buffer-create "pdt-doomed"))
(set-buffer pdt-doomed)
(insert "doomed text")
(goto-char 4)
(set-buffer "*scratch*")
(defvar pdt-doomed-indirect (make-indirect-buffer pdt-doomed "pdt-doomed-indirect"))
(defvar pdt-imaged (get-buffer-create "pdt-imaged"))
(set-buffer pdt-imaged)
(insert "text left in the image")
(set-buffer "*scratch*")

(defvar pdt-window (selected-window))   ; windows and frames come back blank
(defvar pdt-frame (selected-frame))

;; A buffer whose property tree has several levels, so that the image holds
;; parent links and an owner, not just a root.
(defvar pdt-props (get-buffer-create "pdt-props"))
(set-buffer pdt-props)
(insert "abcdefghijklmnop")
(put-text-property 2 6 'face 'bold)
(put-text-property 4 12 'pdt-p 1)
(put-text-property 9 10 'face 'italic)
(put-text-property 13 16 'pdt-p 2)
(set-buffer "*scratch*")

(setq print-escape-newlines t)          ; a forwarded boolean
(setq integer-width 4096)               ; a forwarded integer

;; Charsets in use: a shipped map charset with its tables loaded, charsets
;; defined here (offset with an ISO designation and a legacy id, map vector,
;; subset), one unified with Unicode, and a changed priority order.
(defvar pdt-charset-uses (list (decode-char 'koi8-r #xC1) (encode-char #x0431 'koi8-r)))
(define-charset-internal 'pdt-offset nil [33 126 33 126 0 0 0 0] nil nil ?~ nil #xA5 nil nil nil #x300000
                         nil nil nil nil '(:doc "offset"))
(define-charset-internal 'pdt-mapped nil [33 126 0 0 0 0 0 0] nil nil nil nil nil nil nil nil nil
                         [#x21 #x3042 (#x22 . #x24) #x4E00] nil nil nil nil)
(define-charset-internal 'pdt-sub nil [0 3 0 0 0 0 0 0] nil nil nil nil nil nil nil nil nil nil
                         '(pdt-mapped #x21 #x24 -33) nil nil nil)
(define-charset-internal 'pdt-unified nil [0 255 0 0 0 0 0 0] nil nil nil nil nil nil nil nil #x310000
                         nil nil nil [#x41 #x3046] nil)
(unify-charset 'pdt-unified)
(defvar pdt-charset-state
  (list (decode-char 'pdt-mapped #x23) (encode-char #x4E01 'pdt-mapped) (decode-char 'pdt-unified #x41)))
(define-charset-alias 'pdt-alias-charset 'pdt-offset)
(set-charset-priority 'pdt-mapped 'koi8-r)
(defvar pdt-charset-ids (mapcar #'charset-id-internal '(pdt-offset pdt-mapped pdt-sub pdt-unified koi8-r)))
(defvar pdt-charset-order (charset-priority-list))

(defvar pdt-font-spec (font-spec :family "Mono" :weight 'bold :size 12.5 :lang 'ja))
;; The slant word "roman" is not in the table: the name adds a row for it.
(defvar pdt-font-partial (font-spec :name "Pdtfam:roman"))

(defun pdt-dump (file)
  "Write the dump to FILE."
  (dump-rerid-portable file))

;;; make.ol ends here
