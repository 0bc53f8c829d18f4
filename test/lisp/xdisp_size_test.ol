;;; xdisp_size_test.ol --- the sizes of text as displayed, in batch cells of one column and one line  -*- lexical-binding: t -*-

(defmacro xdisp-size--in (text &rest body)
  "Run BODY with a fresh buffer holding TEXT shown in the selected window."
  `(let ((old (window-buffer)) (b (get-buffer-create " size-test")))
     (unwind-protect
         (progn (set-buffer b) (erase-buffer) (insert ,text)
                (set-window-buffer nil b) ,@body)
       (set-window-buffer nil old) (set-buffer old) (kill-buffer b))))

(define-test window-text-pixel-size-start-and-end-forms
  ;; Each case: text, FROM, TO, X-LIMIT, Y-LIMIT, IGNORE, wanted value.
  (dolist (c '(("abc" nil nil t nil nil (3 . 1))
               ("abc" nil nil t nil t (3 . 0))
               ("abcdef" nil 3 t nil nil (2 . 1))
               ("abcdef" 3 nil t nil nil (4 . 1))
               ("ab\ncdef\nx" nil nil t nil nil (4 . 3))
               ("ab\ncdef\nx" nil nil t 2 nil (4 . 2))
               ("ab\ncdef\nx" nil nil t t nil (0 . 0))  ; a y limit of 0 stops at the first line
               ("abcdef\nab" nil nil 4 nil nil (4 . 3))  ; lines are laid out 4 columns wide
               ("abcdef\nab" nil nil nil nil nil (6 . 2))
               ("ab  \n\n\n" nil t t nil nil (4 . 1))
               ("ab  \n\n\n" nil nil t nil nil (4 . 3))
               ("a\nbcd\nef\n" (1 . 0) nil t nil nil (3 3 1))
               ("a\nbcd\nef\n" (4 . 1) nil t nil nil (2 1 7))
               ("a\nbcd\nef\n" (7 . -1) nil t nil nil (3 2 3))
               ("a\nbcd\nef\n" (7 . -100) nil t nil nil (3 3 1))
               ;; An empty stretch at a newline is as wide as nothing, and
               ;; measuring from a newline starts at the next line's start.
               ("abc\nline2 hello\n" 4 4 nil nil nil (0 . 1))
               ("abc\nline2 hello\n" 16 16 nil nil nil (0 . 1))
               ("abc\nline2 hello\n" 4 4 t nil nil (0 . 1))
               ("abc\nline2 hello\n" 4 10 nil nil nil (5 . 2))))
    (xdisp-size--in (nth 0 c)
      (let ((got (window-text-pixel-size nil (nth 1 c) (nth 2 c) (nth 3 c) (nth 4 c) nil (nth 5 c))))
        (check (equal (list c got) (list c (nth 6 c))))))))

(define-test window-text-pixel-size-offset-clamped-to-int
  ;; An offset beyond the int range moves as far as the text goes, not a wrapped amount.
  (xdisp-size--in "a\nbcd\nef\n"
    (check (equal (window-text-pixel-size nil (cons 1 (ash 1 40)) nil t) '(0 0 10)))
    (check (equal (window-text-pixel-size nil (cons 10 (- (ash 1 40))) nil t) '(3 3 1)))
    (check-error wrong-type-argument (window-text-pixel-size nil '(1 . 2.5)))))

(define-test window-text-pixel-size-start-t-skips-blank-lines
  (xdisp-size--in "\n\n\n  xy\n"
    (let ((all (window-text-pixel-size nil nil nil t))
          (from-t (window-text-pixel-size nil t nil t)))
      (check (equal (car from-t) 4))
      (check (< (cdr from-t) (cdr all))))))

(define-test window-text-pixel-size-current-buffer-kept
  (let ((here (current-buffer)))
    (xdisp-size--in "abc"
      (set-buffer here)
      (check (equal (window-text-pixel-size nil nil nil t) '(3 . 1)))
      (check (eq (current-buffer) here)))))

(define-test buffer-text-pixel-size-puts-the-window-back
  (let ((other (get-buffer-create " size-other")))
    (save-current-buffer (set-buffer other) (erase-buffer) (insert "hello\nworld!!\n"))
    (xdisp-size--in "shown text\nline two\n"
      (set-window-point nil 5)
      (set-window-start nil 3)
      (check (equal (buffer-text-pixel-size other nil t) '(7 . 2)))
      (check (equal (buffer-text-pixel-size " size-other" nil t) '(7 . 2)))
      (check (eq (window-buffer) b))
      (check (= (window-point) 5))
      (check (= (window-start) 3))
      (check (eq (current-buffer) b))
      ;; The buffer shown already is measured in place.
      (check (equal (buffer-text-pixel-size nil nil t) '(10 . 2))))
    (kill-buffer other)
    (check-error error (buffer-text-pixel-size " size-no-such-buffer"))
    (check-error error (buffer-text-pixel-size other))))

(define-test line-pixel-height-is-one-cell
  (xdisp-size--in "abc\ndef"
    (goto-char 6)
    (check (= (line-pixel-height) 1)))
  (xdisp-size--in ""
    (check (= (line-pixel-height) 1))))

(defun xdisp-size--shell (command)
  (let ((b (get-buffer-create " size-shell")))
    (save-current-buffer
      (set-buffer b) (erase-buffer)
      (call-process "sh" nil t nil "-c" command)
      (prog1 (string-to-number (buffer-string)) (kill-buffer b)))))

(define-test buffer-text-pixel-size-matches-wc
  ;; Width and line count against wc for ASCII, tabs and wide ideographs.
  (let ((file (expand-file-name (make-temp-name "size-test") temporary-file-directory)))
    (unwind-protect
        (dolist (text (list "one\ntwo lines longer\nthree\n"
                            "a\tb\n\tindented\tand more\n12345678\tx"
                            "漢字かな\nmixed 漢 text\n中文字符串很长的一行\n"))
          (let ((coding-system-for-write 'utf-8)) (write-region text nil file))
          (let* ((width (xdisp-size--shell (format "LC_ALL=C.UTF-8 wc -L < '%s'" file)))
                 (lines (+ (xdisp-size--shell (format "wc -l < '%s'" file))
                           (if (eq (aref text (1- (length text))) ?\n) 0 1))))
            (save-current-buffer
              (set-buffer (get-buffer-create " size-file"))
              (erase-buffer)
              (let ((coding-system-for-read 'utf-8)) (insert-file-contents file))
              (check (equal (list text (buffer-text-pixel-size nil nil t))
                            (list text (cons width lines))))
              (kill-buffer (current-buffer)))))
      (delete-file file))))
