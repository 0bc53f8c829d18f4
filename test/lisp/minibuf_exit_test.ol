;;; minibuf_exit_test.ol --- what a minibuffer read gives back and leaves behind  -*- lexical-binding: t -*-

(load (concat harness-fixtures "minibuf-helpers.ol") nil t)

(define-test reading-an-object
  ;; Each row: TYPED and DEFAULT, then the object read.
  (let ((rows '(("(a b)" nil (a b))
                ("(a b) \t\n" nil (a b))
                ("" "(x . y)" (x . y))
                ("" ("7" "8") 7)
                ("12" "99" 12))))
    (check (equal (mapcar (lambda (row)
                            (list (car row) (nth 1 row)
                                  (mb--read (lambda () (insert (car row))) "E: " nil nil t nil (nth 1 row))))
                          rows)
                  rows)))
  (check (equal (condition-case e (mb--read (lambda () (insert "(a b) c")) "E: " nil nil t) (error e))
                '(invalid-read-syntax "Trailing garbage following expression")))
  (check-error end-of-file (mb--read (lambda () (insert "  ")) "E: " nil nil t))
  ;; The history keeps the text, the default for an empty answer.
  (setq mb--history nil)
  (mb--read #'mb--ignore "E: " nil nil t 'mb--history "(q)")
  (check (equal mb--history '("(q)"))))

(define-test leaving-restores-the-state
  (let ((window (selected-window))
        (buffer (current-buffer))
        (mini (minibuffer-window)))
    (setq mb--seen nil)
    ;; The exit hook sees the text still in its minibuffer; after it the
    ;; minibuffer is erased and kept for the next read at its depth.
    (let* ((answer (let ((minibuffer-exit-hook (list (lambda () (mb--note (minibuffer-contents) (buffer-name))))))
                     (mb--read (lambda () (insert "kept")) "Exit: " "start-")))
           (after (list (eq (selected-window) window) (eq (current-buffer) buffer)
                        (buffer-name (window-buffer mini))
                        (save-current-buffer (set-buffer " *Minibuf-1*") (buffer-size))
                        (minibuffer-depth) (minibuffer-prompt))))
      (check (equal (list answer mb--seen after)
                    '("start-kept" (("start-kept" " *Minibuf-1*")) (t t " *Minibuf-0*" 0 0 nil))))))
  ;; An error in the setup hook leaves through the same entries; one in the
  ;; exit hook is reported and absorbed.
  (check (equal (list (condition-case e (mb--read (lambda () (/ 1 0)) "Err: ") (error (car e)))
                      (minibuffer-depth) (minibuffer-prompt)
                      (let ((minibuffer-exit-hook (list (lambda () (car 1)))))
                        (mb--read (lambda () (insert "ok")) "P: ")))
                '(arith-error 0 nil "ok"))))

;;; minibuf_exit_test.ol ends here
