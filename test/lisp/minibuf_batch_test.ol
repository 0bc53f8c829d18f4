;;; minibuf_batch_test.ol --- the minibuffer of a batch run: a line of standard input  -*- lexical-binding: t -*-

;; Each test starts a batch child with the answers on its standard input and
;; compares everything it wrote: the prompts, then what it read.

(load (concat harness-fixtures "spawn-helpers.ol") nil t)

(defun mbb--program () (expand-file-name invocation-name invocation-directory))

(defun mbb--child (input form)
  "Run a batch child evaluating FORM with INPUT as its standard input; its output."
  (let ((out (get-buffer-create " mbb-out")))
    (save-current-buffer
      (set-buffer out)
      (erase-buffer)
      (call-process-region input nil (mbb--program) nil t nil "--batch" "--eval" (prin1-to-string form))
      (buffer-string))))

(defun mbb--wait-for (proc buffer regexp)
  "Read PROC's output until BUFFER's text matches REGEXP, at most 10 s; whether it did."
  (let ((n 0))
    (while (and (< n 200) (not (string-match regexp (spawn--text buffer))))
      (accept-process-output proc 0.05)
      (setq n (1+ n)))
    (string-match regexp (spawn--text buffer))))

(define-test batch-lines-and-their-ends
  ;; A newline or a return ends a line and is not kept; the end of file ends
  ;; the last one; only an end of file before any byte is an error.
  (check (equal (mbb--child "hello\nab\rcd"
                            '(let ((answers nil) (n 0))
                               (while (< n 4)
                                 (setq answers (cons (condition-case e (read-string (format "P%d: " n)) (error e))
                                                     answers))
                                 (setq n (1+ n)))
                               (prin1 (reverse answers))))
                "P0: P1: P2: P3: (\"hello\" \"ab\" \"cd\" (end-of-file \"Error reading from stdin\"))"))
  ;; An empty line is an empty answer; INITIAL is ignored, no history is kept,
  ;; and read-string still gives its default.
  (check (equal (mbb--child "\n\n"
                            '(prin1 (list (read-from-minibuffer "A: " "initial" nil nil 'h "d")
                                          (read-string "B: " nil 'h "dflt")
                                          (boundp 'h) minibuffer-history)))
                "A: B: (\"\" \"dflt\" nil nil)"))
  (check (equal (mbb--child "" '(prin1 (condition-case e (read-from-minibuffer "A: ") (error e))))
                "A: (end-of-file \"Error reading from stdin\")")))

(define-test batch-reading-an-object
  ;; Each line read with READ, against the DEFAULT of its row.
  (check (equal (mbb--child "(a b) \t\n(a b) c\n\n\n   \n12"
                            '(prin1 (mapcar (lambda (def)
                                              (condition-case e (read-from-minibuffer "" nil nil t nil def)
                                                (error e)))
                                            '(nil nil "(x . y)" ("7" "8") nil "99"))))
                (concat "((a b) (invalid-read-syntax \"Trailing garbage following expression\")"
                        " (x . y) 7 (end-of-file) 12)"))))

(define-test batch-hide-char-off-a-terminal
  ;; One hide character per byte kept, then a newline; what was typed is read.
  (check (equal (mbb--child "secret\r" '(let ((read-hide-char ?*)) (prin1 (read-string "Password: "))))
                "Password: ******\n\"secret\"")))

(define-test batch-prompt-is-flushed-before-the-read
  ;; The child waits for its line; the prompt must arrive first.
  (let* ((buffer (spawn--buffer "mbb-flush"))
         (proc (make-process :name "mbb-flush" :buffer buffer :connection-type 'pipe :sentinel #'spawn--ignore
                             :command (list (mbb--program) "--batch" "--eval"
                                            "(prin1 (read-string \"Ready: \"))"))))
    (check (mbb--wait-for proc buffer "\\`Ready: \\'"))
    (process-send-string proc "go\n")
    (spawn--wait proc)
    (check (equal (spawn--text buffer) "Ready: \"go\""))))

(define-test batch-lines-alternate-with-events-and-serve-interactive-letters
  ;; Both read standard input a byte at a time, so neither takes the other's.
  (check (equal (mbb--child "ab\nxcd\n" '(prin1 (list (read-string "A: ") (read-event) (read-string "B: "))))
                "A: B: (\"ab\" 120 \"cd\")"))
  ;; The letters of interactive specs that read a line read it here.
  (check (equal (mbb--child "bob\n*scratch*\nforward-char\nfill-column\nnew-buf\nsome\n"
                            '(prin1 (mapcar (lambda (spec)
                                              (call-interactively (list 'lambda '(x) (list 'interactive spec) 'x)))
                                            '("sName: " "bBuf: " "CCmd: " "vVar: " "BBuf: " "MText: "))))
                (concat "Name: Buf (default *scratch*): Cmd: Var: Buf (default *scratch*): Text: "
                        "(\"bob\" \"*scratch*\" forward-char fill-column \"new-buf\" \"some\")"))))

;; On a terminal the answer is typed with echo off; the terminal's modes,
;; shown by stty after the child ends, have echo back whether the answer
;; was finished or interrupted with C-c.
(defun mbb--hidden-on-pty (name keys-before keys-after)
  "Type KEYS-BEFORE at a hidden prompt on a terminal, wait for their hide
characters, then type KEYS-AFTER; everything the terminal showed."
  (let* ((buffer (spawn--buffer name))
         (form "(let ((read-hide-char ?*)) (prin1 (list 'got (read-string \"pw: \"))))")
         (proc (make-process :name name :buffer buffer :connection-type 'pty :sentinel #'spawn--ignore
                             :command (list "sh" "-c" "stty echo; trap : INT; \"$0\" --batch --eval \"$1\"; stty -a"
                                            (mbb--program) form))))
    (check (mbb--wait-for proc buffer "pw: "))
    (process-send-string proc keys-before)
    (check (mbb--wait-for proc buffer "pw: \\*\\*"))
    (process-send-string proc keys-after)
    (spawn--wait proc)
    (spawn--text buffer)))

(defun mbb--echo-on-p (stty-output)
  (and (string-match "\\(^\\| \\)echo\\( \\|;\\|$\\)" stty-output)
       (string-match "\\(^\\| \\)icanon\\( \\|;\\|$\\)" stty-output)))

(define-test batch-hide-char-on-a-terminal
  (let ((out (mbb--hidden-on-pty "mbb-hide" "ab" "c\r")))
    ;; No byte typed is echoed: only the three hide characters show.
    (check (string-match "\\`pw: \\*\\*\\*\r?\n(got \"abc\")" out))
    (check (mbb--echo-on-p out)))
  (let ((out (mbb--hidden-on-pty "mbb-hide-quit" "xy" "\C-c")))
    (check-not (string-match "got" out))
    (check (mbb--echo-on-p out))))

;;; minibuf_batch_test.ol ends here
