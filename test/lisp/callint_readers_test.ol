;;; callint_readers_test.ol --- the letters that read through the minibuffer readers  -*- lexical-binding: t -*-

;; The readers are faked: the minibuffer's own tests cover what they do.

(load (concat harness-fixtures "editing-helpers.ol") nil t)
(load (concat harness-fixtures "callint-helpers.ol") nil t)
(setq text-quoting-style 'grave)

;; Fake minibuffer readers: each logs its call and returns the next answer
;; (an answer that is a function is called for it).
(defvar callint-test-reads nil "The reader calls seen, newest first.")
(defvar callint-test-answers nil "What the fake readers return, in turn.")
(defconst callint-test-readers
  '(read-string read-number completing-read read-buffer read-file-name read-variable read-minibuffer
                eval-minibuffer read-coding-system read-non-nil-coding-system handle-shift-selection
                read-char read-key-sequence read-key-sequence-vector))

(defun callint-test-fake-reader (name)
  (lambda (&rest args)
    (setq callint-test-reads (cons (cons name (callint-test-tame args)) callint-test-reads))
    (let ((answer (car callint-test-answers)))
      (setq callint-test-answers (cdr callint-test-answers))
      (if (functionp answer) (funcall answer) answer))))

(defun callint-test-faking (fn)
  "Call FN with the readers faked; its value."
  (let ((saved (mapcar (lambda (s) (cons s (symbol-function s))) callint-test-readers)))
    (unwind-protect
        (progn
          (mapc (lambda (s) (fset s (callint-test-fake-reader s))) callint-test-readers)
          (funcall fn))
      (mapc (lambda (p) (fset (car p) (cdr p))) saved))))

(defun callint-test-answering (answers fn)
  "Call FN while the fake readers answer ANSWERS: (VALUE READS)."
  (let ((callint-test-reads nil)
        (callint-test-answers answers))
    (let ((value (funcall fn)))
      (list value (reverse callint-test-reads)))))

(defun callint-test-with-readers (answers fn)
  "Call FN with the readers faked, answering ANSWERS: (VALUE READS)."
  (callint-test-faking (lambda () (callint-test-answering answers fn))))

;; Each row: setup, spec, prefix, record flag, answers, then
;; ((ARGUMENTS-OR-ERROR HISTORY-ENTRY) READER-CALLS).
(defconst callint-test-reader-rows
  '((nil "sName: \nsAgain %s? " nil nil ("bob" "x")
        ((("bob" "x") (callint-test-cmd "bob" "x"))
         ((read-string "Name: " nil nil nil nil) (read-string "Again bob? " nil nil nil nil))))
   (nil "MText: " nil nil ("t") ((("t") (callint-test-cmd "t")) ((read-string "Text: " nil nil nil t))))
   (nil "SSymbol: " nil nil ("foo") (((foo) (callint-test-cmd 'foo)) ((read-string "Symbol: " nil nil nil nil))))
   (nil "nNumber: " nil nil (5) (((5) (callint-test-cmd 5)) ((read-number "Number: "))))
   (nil "NCount: " nil nil (6) (((6) (callint-test-cmd 6)) ((read-number "Count: "))))
   (nil "NCount: " (4) nil (6) (((4) none) nil))
   (nil "aFunction: " nil nil ("car")
        (((car) (callint-test-cmd 'car)) ((completing-read "Function: " obarray fboundp t nil nil nil nil))))
   (nil "CCommand: " nil nil ("forward-char")
        (((forward-char) (callint-test-cmd 'forward-char))
         ((completing-read "Command: " obarray commandp t nil nil nil nil))))
   (nil "bBuffer: " nil nil ("x") ((("x") (callint-test-cmd "x")) ((read-buffer "Buffer: " current-buffer t nil))))
   (nil "BBuffer: " nil nil ("y") ((("y") (callint-test-cmd "y")) ((read-buffer "Buffer: " a-buffer nil nil))))
   (nil "fFile: " nil nil ("/f") ((("/f") (callint-test-cmd "/f")) ((read-file-name "File: " nil nil lambda nil nil))))
   (nil "FFile: " nil nil ("/f") ((("/f") (callint-test-cmd "/f")) ((read-file-name "File: " nil nil nil nil nil))))
   (nil "GFile: " nil nil ("/f") ((("/f") (callint-test-cmd "/f")) ((read-file-name "File: " nil nil nil "" nil))))
   (nil "DDirectory: " nil nil ("/d")
        ((("/d") (callint-test-cmd "/d"))
         ((read-file-name "Directory: " nil default-directory lambda nil file-directory-p))))
   (nil "vVariable: " nil nil (fill-column)
        (((fill-column) (callint-test-cmd 'fill-column)) ((read-variable "Variable: " nil))))
   (nil "xForm: " nil nil ((a b)) ((((a b)) (callint-test-cmd '(a b))) ((read-minibuffer "Form: "))))
   (nil "XValue: " nil nil (3) (((3) (callint-test-cmd 3)) ((eval-minibuffer "Value: "))))
   (nil "zCoding: " nil nil (utf-8) (((utf-8) (callint-test-cmd 'utf-8)) ((read-coding-system "Coding: " nil))))
   (nil "ZCoding: " (4) nil (utf-8)
        (((utf-8) (callint-test-cmd 'utf-8)) ((read-non-nil-coding-system "Coding: "))))
   (nil "ZCoding: " nil nil (utf-8) (((nil) none) nil))
   (nil "^p" nil nil (nil) (((1) none) ((handle-shift-selection))))
   ;; A read-only buffer refuses before anything is read when the spec reads from the user.
   ((setq buffer-read-only t) "*p\nsName: " nil t ("x") (((buffer-read-only current-buffer) none) nil))
   ((setq buffer-read-only t) "*p\nsName: " nil nil ("x") (((buffer-read-only current-buffer) none) nil))
   ;; An error while reading records nothing.
   (nil "sName: \nnNumber: " nil t ("x" (lambda () (signal 'error '("No number"))))
        (((error "No number") none) ((read-string "Name: " nil nil nil nil) (read-number "Number: "))))))

(define-test letters-reading-through-readers
  ;; The fakes are installed once for the whole table.
  (callint-test-faking
   (lambda ()
     (editing-test-rows
      (lambda (row)
        (editing-test-in-buffer "hello world" 1
                                (lambda ()
                                  (eval (car row) t)
                                  (callint-test-answering
                                   (nth 4 row)
                                   (lambda () (callint-test-call (nth 1 row) (nth 2 row) (nth 3 row) nil))))))
      callint-test-reader-rows))))

(defun callint-test-recursive-minibuffers ()
  (and (boundp 'enable-recursive-minibuffers) (symbol-value 'enable-recursive-minibuffers)))

;; Checks here are few and compare lists: each `check' is a macro call, and
;; expanding one costs much under collection stress.
(define-test state-around-reading
  ;; What readers do to the command variables is undone before the command
  ;; runs; they see `current-minibuffer-command' bound to `this-command'.
  (defalias 'callint-test-state
    (lambda (s)
      (interactive "sName: ")
      (list s this-command real-this-command this-original-command last-command command-debug-status)))
  (let ((this-command 'outer) (real-this-command 'real-outer) (this-original-command 'orig-outer)
        (last-command 'last-outer) (command-debug-status 'outer-status) (command-history nil)
        (seen nil))
    (let ((value (car (callint-test-with-readers
                       (list (lambda ()
                               (setq seen (list current-minibuffer-command (callint-test-recursive-minibuffers)))
                               (setq this-command 'inner real-this-command 'inner
                                     this-original-command 'inner last-command 'inner)
                               "ann"))
                       (lambda () (call-interactively 'callint-test-state))))))
      (check (equal (list value seen command-debug-status command-history)
                    '(("ann" outer real-outer orig-outer last-outer nil) (outer nil) outer-status
                      ((callint-test-state "ann"))))))
    ;; The command's `enable-recursive-minibuffers' property binds the variable while reading.
    (put 'callint-test-state 'enable-recursive-minibuffers t)
    (callint-test-with-readers (list (lambda () (setq seen (callint-test-recursive-minibuffers)) "x"))
                               (lambda () (call-interactively 'callint-test-state)))
    (check (equal (list seen (callint-test-recursive-minibuffers)) '(t nil)))))

;; Not a variable until the display code exists.
(defun callint-test-cursor-in-echo-area ()
  (and (boundp 'cursor-in-echo-area) (symbol-value 'cursor-in-echo-area)))

(define-test key-reader-prompts
  ;; `c', `k' and `K' show their prompts in the minibuffer-prompt face; the
  ;; key-sequence readers run with the cursor in the echo area.
  (let* ((seen nil)
         (answer (lambda (value) (lambda () (setq seen (cons (callint-test-cursor-in-echo-area) seen)) value)))
         (calls (callint-test-with-readers
                 (list (funcall answer ?x) (funcall answer "a") (funcall answer [98]))
                 (lambda () (callint-test-call "cChar: \nkKey: \nKKeys: " nil nil [])))))
    (check (equal (list calls
                        (mapcar (lambda (call) (get-text-property 0 'face (nth 1 call))) (nth 1 calls))
                        seen)
                  '((((120 "a" [98]) (callint-test-cmd 120 "a" [98]))
                     ((read-char "Char: " nil nil) (read-key-sequence "Key: ")
                      (read-key-sequence-vector "Keys: " nil t)))
                    (minibuffer-prompt minibuffer-prompt minibuffer-prompt)
                    (t t nil))))))

;;; callint_readers_test.ol ends here
