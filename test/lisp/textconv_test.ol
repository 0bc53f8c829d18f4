;;; textconv_test.ol --- text conversion as Lisp sees it  -*- lexical-binding: t -*-

(defun textconv-test-buffer ()
  "A fresh buffer made current."
  (let ((b (get-buffer-create "textconv-test")))
    (set-buffer b)
    (kill-all-local-variables)
    (erase-buffer)
    b))

(define-test conversion-variables-start-as-documented
  (check (eq text-conversion-face 'underline))
  (check (eq overriding-text-conversion-style 'lambda))
  (check (null text-conversion-edits)))

(define-test a-conversion-style-belongs-to-its-buffer
  (save-current-buffer
    (textconv-test-buffer)
    (check (null (set-text-conversion-style 'action t)))
    (check (eq text-conversion-style 'action))
    (check (local-variable-p 'text-conversion-style)))
  (check (null (default-value 'text-conversion-style)))
  (check-error wrong-number-of-arguments (set-text-conversion-style)))

(define-test push-mark-sets-the-mark-and-may-activate-it
  (save-current-buffer
    (textconv-test-buffer)
    (insert "abcdef")
    (setq mark-active nil)
    (check (null (push-mark 3 t)))
    (check (= (marker-position (mark-marker)) 3))
    (check-not mark-active)
    (goto-char 5)
    (push-mark nil t t)
    (check (= (marker-position (mark-marker)) 5))
    (check mark-active)))

;;; textconv_test.ol ends here
