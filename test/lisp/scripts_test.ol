;;; scripts_test.ol --- right-to-left text and characters composed together, from the start  -*- lexical-binding: t -*-

(defun scripts-test-buffer (text)
  "A buffer holding TEXT shown in the selected window (compositions are
found only in a shown buffer); it is current."
  (let ((b (get-buffer-create "*scripts*")))
    (set-buffer b)
    (erase-buffer)
    (insert text)
    (set-window-buffer nil b)
    b))

(define-test paragraph-directions
  ;; Right-to-left text is reordered from the start, without any setting.
  (check-not redisplay--inhibit-bidi)
  (scripts-test-buffer "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd\n\nplain text\n\n123 \u05d0")
  (dolist (row '((1 right-to-left) (13 left-to-right) (25 right-to-left)))
    (goto-char (car row))
    (check (equal (list (car row) (current-bidi-paragraph-direction)) row))))

(defun scripts-test-cluster (pos)
  "(START END CHARACTERS CLUSTERED) of the composition found at POS: the
characters its glyph string shapes, and whether its glyphs are one cluster."
  (let ((found (find-composition-internal pos nil nil nil)))
    (and found
         (let* ((gstring (nth 2 found))
                (header (aref gstring 0))
                (one t)
                (i 2))
           (while (and (< i (length gstring)) (aref gstring i))
             (setq one (and one (= (aref (aref gstring i) 0) 0)
                            (= (aref (aref gstring i) 1) (- (length header) 2))))
             (setq i (1+ i)))
           (list (nth 0 found) (nth 1 found) (append (substring header 1) nil) one)))))

(define-test marks-and-joined-characters-compose
  ;; A base with its combining marks, and characters joined by U+200D, are
  ;; one composition of one cluster; a mark with no base before it on its
  ;; line composes with nothing.
  (scripts-test-buffer "ae\u0301\u0323x \U0001F468\u200D\U0001F469 q\n\u0301z")
  (dolist (row '((2 (2 5 (?e #x301 #x323) t))
                 (3 (2 5 (?e #x301 #x323) t))
                 (8 (7 10 (#x1f468 #x200d #x1f469) t))
                 (1 nil)
                 (13 nil)))
    (check (equal (list (car row) (scripts-test-cluster (car row))) row)))
  ;; The text is kept as typed: composing is only how it is shown.
  (check (equal (buffer-substring 2 5) "e\u0301\u0323")))

;;; scripts_test.ol ends here
