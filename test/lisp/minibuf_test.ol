;;; minibuf_test.ol --- the queries, the readers on completing-read and the shipped helpers  -*- lexical-binding: t -*-

(load (concat harness-fixtures "minibuf-helpers.ol") nil t)

(define-test minibuffer-queries-outside-any-minibuffer
  (let* ((depth-0 (window-buffer (minibuffer-window)))
         (plain (get-buffer-create " mb-plain"))
         (in-plain (save-current-buffer
                     (set-buffer plain)
                     (insert "plain text")
                     (narrow-to-region 3 6)
                     (list (minibuffer-prompt-end) (minibuffer-contents-no-properties)))))
    (kill-buffer plain)
    ;; The inactive minibuffer is a minibuffer, but not a live one; outside
    ;; a minibuffer the contents are the accessible text.
    (check (equal (list (minibuffer-depth) (minibuffer-prompt) (active-minibuffer-window) (buffer-name depth-0)
                        (minibufferp " *Minibuf-0*") (minibufferp " *Minibuf-0*" t)
                        (minibufferp "no such buffer anywhere") (minibufferp (current-buffer))
                        (innermost-minibuffer-p depth-0) (minibuffer-innermost-command-loop-p depth-0)
                        (condition-case e (abort-minibuffers) (error e)) in-plain)
                  '(0 nil nil " *Minibuf-0*" t nil nil nil nil nil (error "Not in a minibuffer") (3 "ain"))))))

(define-test argument-errors
  ;; Each row: a call, then the error it signals.
  (let* ((mini (minibuffer-window))
         (rows (list (list (lambda () (minibufferp 5)) '(wrong-type-argument bufferp 5))
                     (list (lambda () (set-minibuffer-window "window")) '(wrong-type-argument windowp "window"))
                     (list (lambda () (set-minibuffer-window (selected-window)))
                           '(error "Window is not a minibuffer window"))
                     (list (lambda () (read-from-minibuffer 'prompt)) '(wrong-type-argument stringp prompt))
                     (list (lambda () (read-from-minibuffer "p: " nil 'not-a-keymap))
                           '(wrong-type-argument keymapp not-a-keymap))
                     (list (lambda () (mb--read #'mb--ignore "p: " '("abc" . "2")))
                           '(wrong-type-argument fixnump "2"))
                     (list (lambda () (mb--read #'mb--ignore "p: " '(abc . 2))) '(wrong-type-argument stringp abc))
                     (list (lambda () (let ((inhibit-interaction t)) (read-from-minibuffer "p: ")))
                           '(inhibited-interaction))
                     (list (lambda () (let ((inhibit-interaction t)) (read-string "p: "))) '(inhibited-interaction))
                     (list (lambda () (completing-read "C: " nil nil nil nil nil nil nil 'extra))
                           '(wrong-number-of-arguments completing-read 9)))))
    (check (equal (mapcar (lambda (row) (condition-case e (funcall (car row)) (error e))) rows)
                  (mapcar (lambda (row) (car (cdr row))) rows)))
    (check (eq (set-minibuffer-window mini) mini))))

(define-test completing-read-and-the-readers-on-it
  (let* ((calls nil)
         (completing-read-function (lambda (&rest args) (setq calls (cons args calls)) "answer")))
    (check (equal (completing-read "C: " '("a" "b")) "answer"))
    (check (equal (car calls) '("C: " ("a" "b") nil nil nil nil nil nil)))
    (completing-read "C: " 'tbl 'pred t "in" 'h "d" t)
    (check (equal (car calls) '("C: " tbl pred t "in" h "d" t)))
    ;; read-command and read-variable intern the answer; a symbol default is named.
    (check (eq (read-command "Cmd: " 'forward-char) 'answer))
    (check (equal (car calls) (list "Cmd: " obarray 'commandp t nil nil "forward-char" nil)))
    (check (eq (read-variable "Var: " '("fill-column")) 'answer))
    (check (equal (car calls) (list "Var: " obarray 'custom-variable-p t nil 'custom-variable-history
                                    '("fill-column") nil))))
  (let ((completing-read-function (lambda (&rest _) nil)))
    (check-not (read-command "Cmd: "))))

(define-test read-buffer-trims-the-prompt-for-its-default
  (let* ((calls nil)
         (completing-read-function
          (lambda (&rest args) (setq calls (cons (cons completion-ignore-case args) calls)) "buf")))
    ;; Each row: PROMPT and DEF, then the prompt completing-read is given.
    (let ((rows '(("Buffer: " "x" "Buffer (default x): ")
                  ("Buffer:" "x" "Buffer (default x): ")
                  ("Buffer " "x" "Buffer (default x): ")
                  ("Buffer" "x" "Buffer (default x): ")
                  ("Buffer:: " "x" "Buffer: (default x): ")
                  ("Buffer: " ("x" "y") "Buffer (default x): ")
                  ("Buffer: " nil "Buffer: "))))
      (check (equal (mapcar (lambda (row)
                              (list (car row) (nth 1 row)
                                    (and (equal (read-buffer (car row) (nth 1 row)) "buf") (nth 1 (car calls)))))
                            rows)
                    rows)))
    (read-buffer "B: " (current-buffer) t)
    (check (equal (car calls) (list nil "B (default *scratch*): " 'internal-complete-buffer nil t nil
                                    'buffer-name-history "*scratch*" nil)))
    (let ((read-buffer-completion-ignore-case t))
      (read-buffer "B: " nil nil 'pred))
    (check (equal (car calls) '(t "B: " internal-complete-buffer pred nil nil buffer-name-history nil nil))))
  ;; read-buffer-function does the work, given PREDICATE only when there is one.
  (let* ((got nil)
         (read-buffer-function (lambda (&rest args) (setq got args) "fn")))
    (check (equal (read-buffer "B: " "d" t) "fn"))
    (check (equal got '("B: " "d" t)))
    (read-buffer "B: " nil nil 'p)
    (check (equal got '("B: " nil nil p)))))

(define-test shipped-history-and-prompt-helpers
  (let ((history-length 3))
    (setq mb--history nil)
    (mapc (lambda (e) (add-to-history 'mb--history e)) '("a" "b" "b" "c" "d"))
    (check (equal mb--history '("d" "c" "b")))
    (let ((history-delete-duplicates t))
      (add-to-history 'mb--history "c"))
    (check (equal mb--history '("c" "d" "b")))
    (add-to-history 'mb--history "c" nil t)
    (check (equal mb--history '("c" "c" "d")))
    (add-to-history 'mb--history "z" 1)
    (check (equal mb--history '("z"))))
  (check (equal (format-prompt "Name" "x") "Name (default x): "))
  (check (equal (format-prompt "Name %d" nil 3) "Name 3: "))
  (check (equal (format-prompt "Name" "") "Name: ")))

;;; minibuf_test.ol ends here
