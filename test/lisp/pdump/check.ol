;;; check.ol --- what a process started from make.ol's dump must find  -*- lexical-binding: t -*-

;; Run with the harness in a process started from the dump, before
;; check-edits.ol (what edits the dumped objects).  After (pdt-dump-again
;; FILE), the last test dumps this process again into FILE.

(defvar pdt-redump nil)
;; A second-generation dump holds the state of the first check run.
(setq harness--tests nil harness--passed 0 harness--failed 0 harness--skipped 0 pdt-redump nil)

(defun pdt-verify ()
  "Check every dumped object; callable before and after collections."
  (check (equal pdt-list '(1 two "three" 4.5)))
  (check (eq (car pdt-shared) (car (cdr pdt-shared))))
  (check (eq (cdr (cdr pdt-circular)) pdt-circular))
  (check (equal pdt-unibyte "abc\377"))
  (check-not (multibyte-string-p pdt-unibyte))
  (check (equal pdt-multibyte "h\351llo \x2192 \x1F600"))
  (check (= (length pdt-multibyte) 9))
  (check (eq (get-text-property 0 'face pdt-propertized) 'bold))
  (check-not (get-text-property 5 'face pdt-propertized))
  (check (= (nth 0 pdt-floats) 1.5))
  (check (equal (nth 1 pdt-floats) -0.0))
  (check (= (nth 2 pdt-floats) 1e300))
  (check (let ((nan (nth 3 pdt-floats))) (not (= nan nan))))
  (check (= pdt-big (expt 2 200)))
  (check (= (+ pdt-big 1) (1+ (expt 2 200))))
  (check (= (- pdt-negbig) (expt 3 100)))
  (check (equal pdt-vector [1 [2 3] "four" nil]))
  (check (eq (aref pdt-record 0) 'pdt-thing))
  (check (equal (aref pdt-record 2) "two"))
  (check (and (aref pdt-bool 0) (aref pdt-bool 63) (aref pdt-bool 99)))
  (check-not (aref pdt-bool 1))
  (check (= (length pdt-bool) 100))
  (check (eq (aref pdt-char-table ?a) 'letter-a))
  (check (eq (aref pdt-char-table #x2192) 'arrow))
  (check (eq (aref pdt-char-table #x4e80) 'cjk))
  (check (eq (aref pdt-char-table ?b) 'none))
  (check (eq (char-table-subtype pdt-char-table) 'pdt-test))
  (check (eq (gethash 'k1 pdt-eq-table) 'v1))
  (check (equal (gethash 7 pdt-eq-table) "seven"))
  (check (= (gethash "key42" pdt-equal-table) 42))
  (check-not (gethash "key7" pdt-equal-table))
  (check (eq (gethash (list 'a 'b) pdt-equal-table) 'list-key))
  (check (eq (gethash 2.5 pdt-equal-table) 'float-key))
  (check (eq (gethash 1.0 pdt-eql-table) 'one))
  (check (eq (gethash (expt 2 70) pdt-eql-table) 'big))
  (check (eq (gethash 'kept pdt-weak-table) pdt-list))
  (check (eq (hash-table-weakness pdt-weak-table) 'value))
  (check (= (hash-table-count pdt-empty-table) 0))
  (check (= (funcall pdt-closure 10) 15))
  (check (= (funcall pdt-bytecode 5) 42))
  (check (eq (car pdt-uninterned) (car (cdr pdt-uninterned))))
  (check-not (intern-soft (symbol-name (car pdt-uninterned))))
  (check (eq (symbol-value (intern-soft "inside" pdt-obarray)) 'inner-value))
  (check (eq pdt-alias 'target-value))
  (check (eq (default-value 'pdt-local) 'global-value))
  (check (= (pdt-square 12) 144))
  (check (equal (get 'pdt-square 'pdt-prop) "on the plist"))
  (check (eq (get-buffer "pdt-buffer") pdt-buffer))
  (check (eq (marker-buffer pdt-marker) pdt-buffer))
  (check (= (marker-position pdt-marker) 4))
  (check-not (marker-buffer pdt-loose-marker))
  (check (eq (buffer-local-value 'pdt-local pdt-buffer) 'buffer-value))
  (check (eq (buffer-base-buffer pdt-indirect) pdt-buffer))
  (check (eq (get-buffer "pdt-indirect") pdt-indirect))
  (check (equal (list (get-text-property 1 'pdt-via pdt-buffer) (get-text-property 5 'pdt-via pdt-indirect)
                      (get-text-property 6 'pdt-via pdt-buffer))
                '(indirect indirect nil)))
  (check-not (buffer-live-p pdt-killed))
  (check-not (buffer-name pdt-killed))
  (check-not (get-buffer "pdt-killed"))
  (check print-escape-newlines)
  (check (= integer-width 4096))
  (set-buffer pdt-buffer)
  (check (equal (buffer-string) "hello\nworld"))
  (check (= (point) 3))
  (set-buffer pdt-indirect)
  (check (equal (buffer-string) "hello\nworld"))
  (set-buffer "*scratch*")
  ;; The dumped window and frame are blank records; this process has its own.
  (check (windowp pdt-window))
  (check-not (window-valid-p pdt-window))
  (check (framep pdt-frame))
  (check-not (frame-live-p pdt-frame))
  (check-not (frame-parameters pdt-frame))
  (check-not (memq pdt-frame (frame-list)))
  (check (window-live-p (selected-window)))
  (check (eq (frame-root-window) (selected-window)))
  (check (equal (frame-parameter nil 'name) "F1")))

(define-test started-from-the-dump
  (let ((stats (pdumper-stats)))
    (check (eq (cdr (assq 'dumped-with-pdumper stats)) t))
    (check (floatp (cdr (assq 'load-time stats))))
    (check (file-name-absolute-p (cdr (assq 'dump-file-name stats))))))

(define-test objects-survive
  (pdt-verify))

(define-test objects-survive-collections
  (garbage-collect)
  (garbage-collect)
  (pdt-verify))

(defun pdt-dump-again (file)
  "Register a last test that dumps this process again into FILE."
  (setq pdt-redump file)
  (define-test dump-again
    (dump-rerid-portable pdt-redump)
    (check (file-exists-p pdt-redump))
    ;; Even over the file this process runs from, whose pages the objects
    ;; still use.
    (pdt-verify)))

;;; check.ol ends here
