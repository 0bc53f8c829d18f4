;;; select_test.ol --- the converters that answer selection requests  -*- lexical-binding: t -*-

;; Each converter as the selection code calls it, with the selection, the
;; target and the value owned; serving, reading and drops are tested on X.

(defun st-convert (target value &optional selection)
  (funcall (cdr (assq target selection-converter-alist)) (or selection 'CLIPBOARD) target value))

(define-test the-converters
  (let ((plain "plain text")
        (latin (decode-coding-string "h\351llo" 'iso-latin-1))
        (wide (decode-coding-string "\344\270\255 \342\234\223" 'utf-8))
        (utf8 (intern "text/plain;charset=utf-8")))
    ;; (TARGET VALUE RESULT)
    (dolist (row `((UTF8_STRING ,plain (UTF8_STRING . ,plain))
                   (UTF8_STRING ,latin (UTF8_STRING . "h\303\251llo"))
                   (UTF8_STRING ,wide (UTF8_STRING . "\344\270\255 \342\234\223"))
                   (,utf8 ,wide (,utf8 . "\344\270\255 \342\234\223"))
                   (STRING ,plain (STRING . ,plain))
                   (STRING ,latin (STRING . "h\351llo"))
                   (TEXT ,latin (STRING . "h\351llo"))
                   (TEXT ,wide (COMPOUND_TEXT . ,(encode-coding-string wide 'compound-text-unix)))
                   (COMPOUND_TEXT ,latin (COMPOUND_TEXT . ,(encode-coding-string latin 'compound-text-unix)))
                   (LENGTH ,wide (INTEGER . 7))
                   (NULL ,plain NULL)
                   ;; A value that is no text has no text forms.
                   (UTF8_STRING 42 nil) (STRING nil nil) (TEXT [a] nil)))
      (let ((got (st-convert (nth 0 row) (nth 1 row))))
        (check (equal (list (nth 0 row) (nth 1 row) got) row))
        ;; What goes out is bytes.
        (when (stringp (cdr-safe got)) (check-not (multibyte-string-p (encode-coding-string (cdr got) 'raw-text))))))
    ;; Line ends go out as they are.
    (check (equal (st-convert 'UTF8_STRING (concat latin "\r\n")) '(UTF8_STRING . "h\303\251llo\r\n")))))

(define-test targets-and-file-names
  (let ((targets (cdr (st-convert 'TARGETS "x"))))
    (check (eq (car (st-convert 'TARGETS "x")) 'ATOM))
    (dolist (target (list 'TIMESTAMP 'MULTIPLE 'TARGETS 'UTF8_STRING 'STRING 'TEXT 'COMPOUND_TEXT
                          (intern "text/plain;charset=utf-8") 'LENGTH 'DELETE 'NULL))
      (check (equal (list target (and (memq target (append targets nil)) t)) (list target t))))
    ;; FILE_NAME only for text of a visited file.
    (check-not (memq 'FILE_NAME (append targets nil))))
  (let ((select--file-names '((CLIPBOARD . "/some/file.txt"))))
    (check (memq 'FILE_NAME (append (cdr (st-convert 'TARGETS "x")) nil)))
    (check (equal (st-convert 'FILE_NAME "x") '(FILE_NAME . "/some/file.txt")))
    (check-not (st-convert 'FILE_NAME "x" 'PRIMARY))))

(define-test without-a-window-system
  ;; Nothing is owned or read, and nothing fails.
  (check (equal (gui-set-selection 'CLIPBOARD "kept") "kept"))
  (check-not (gui-get-selection 'CLIPBOARD 'UTF8_STRING))
  (check-not (gui-selection-value))
  (switch-to-buffer (get-buffer-create "select-test"))
  (erase-buffer)
  (let ((kill-ring '("newest")) (kill-ring-yank-pointer nil))
    (clipboard-yank))
  (check (equal (buffer-string) "newest")))
