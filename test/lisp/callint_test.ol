;;; callint_test.ol --- reading a command's arguments from its interactive spec  -*- lexical-binding: t -*-

(load (concat harness-fixtures "editing-helpers.ol") nil t)
(load (concat harness-fixtures "window-helpers.ol") nil t)
;; The messages as they stand, with straight quotes.
(setq text-quoting-style 'grave)

(defun callint-test-define (spec)
  "Make `callint-test-cmd' a command reading SPEC and returning its arguments."
  (defalias 'callint-test-cmd (list 'lambda '(&rest args) (list 'interactive spec) 'args)))

(defun callint-test-tame (value)
  "VALUE with buffers, the obarray and the default directory named, so rows can quote it."
  (cond ((eq value (current-buffer)) 'current-buffer)
        ((bufferp value) 'a-buffer)
        ((eq value obarray) 'obarray)
        ((and (stringp value) (equal value default-directory)) 'default-directory)
        ((consp value) (mapcar #'callint-test-tame value))
        (t value)))

(defun callint-test-call (spec prefix record keys)
  "Call SPEC's command with the raw PREFIX, RECORD-FLAG and KEYS: its
arguments or the error, then the entry it recorded or `none'."
  (callint-test-define spec)
  (let* ((command-history nil)
         (current-prefix-arg prefix)
         (result (condition-case err (call-interactively 'callint-test-cmd record keys)
                   (error err))))
    (list (callint-test-tame result) (if command-history (car command-history) 'none))))

(defun callint-test-row (row)
  "ROW: (SETUP SPEC PREFIX RECORD KEYS EXPECTED), run in a buffer holding
\"hello world\" once SETUP has run there."
  (let ((inhibit-mouse-event-check inhibit-mouse-event-check)
        (transient-mark-mode transient-mark-mode)
        (mark-even-if-inactive mark-even-if-inactive)
        (inhibit-read-only inhibit-read-only))
    (editing-test-in-buffer "hello world" 1
                            (lambda ()
                              (eval (car row) t)
                              (callint-test-call (nth 1 row) (nth 2 row) (nth 3 row) (nth 4 row))))))

(define-test letters-without-reading
  ;; Each row: setup, spec, prefix, record flag, keys, then (ARGUMENTS-OR-ERROR HISTORY-ENTRY).
  (editing-test-rows
   #'callint-test-row
   '((nil "p" nil nil nil ((1) none))
     (nil "p" (4) nil nil ((4) none))
     (nil "p" - nil nil ((-1) none))
     (nil "p" 7 nil nil ((7) none))
     (nil "p" (4) t nil ((4) (callint-test-cmd 4)))
     (nil "P" nil nil nil ((nil) none))
     (nil "P" (16) nil nil (((16)) none))
     (nil "P" (16) t nil (((16)) (callint-test-cmd '(16))))
     (nil "P" - t nil ((-) (callint-test-cmd '-)))
     (nil "N" (16) nil nil ((16) none))
     (nil "N" - nil nil ((-1) none))
     (nil "i" (4) t nil ((nil) (callint-test-cmd nil)))
     (nil "Z" nil t nil ((nil) (callint-test-cmd nil)))
     (nil "p\nP\ni" 3 nil nil ((3 3 nil) none))
     (nil "p\n" nil nil nil ((1) none))     ; a trailing newline starts no line
     (nil "" nil t nil (nil (callint-test-cmd)))
     (nil "-p" nil nil nil ((1) none))
     (nil "*p" nil nil nil ((1) none))      ; the buffer is writable
     (nil "pCount+: " nil nil nil ((1) none)) ; a `+' in a prompt is only text
     ;; Point, mark and region become numbers, recorded as the forms that recompute them.
     ((goto-char 3) "d" nil t nil ((3) (callint-test-cmd (point))))
     ((set-marker (mark-marker) 7) "m" nil t nil ((7) (callint-test-cmd (mark))))
     ((progn (goto-char 9) (set-marker (mark-marker) 2)) "r" nil t nil
      ((2 9) (callint-test-cmd (region-beginning) (region-end))))
     ((progn (goto-char 2) (set-marker (mark-marker) 9)) "r" nil nil nil ((2 9) none))
     ((progn (goto-char 4) (set-marker (mark-marker) 4)) "r" nil nil nil ((4 4) none))
     ((progn (goto-char 4) (set-marker (mark-marker) 8)) "d\nr\np" (4) t nil
      ((4 4 8 4) (callint-test-cmd (point) (region-beginning) (region-end) 4)))
     ;; The mark must be set in this buffer, and active when transient-mark-mode asks.
     (nil "m" nil nil nil ((error "The mark is not set now") none))
     (nil "r" nil t nil ((error "The mark is not set now, so there is no region") none))
     ((set-marker (mark-marker) 3 (get-buffer-create "*callint-other*")) "m" nil nil nil
      ((error "The mark is not set now") none))
     ((progn (set-marker (mark-marker) 5) (setq transient-mark-mode t mark-even-if-inactive nil)) "m" nil nil nil
      ((mark-inactive) none))
     ((progn (set-marker (mark-marker) 5) (setq transient-mark-mode t mark-even-if-inactive nil)) "r" nil nil nil
      ((mark-inactive) none))
     ((progn (set-marker (mark-marker) 5) (setq transient-mark-mode t mark-even-if-inactive nil mark-active t))
      "m" nil nil nil ((5) none))
     ((progn (set-marker (mark-marker) 5) (setq transient-mark-mode t)) "r" nil nil nil ((1 5) none))
     ((progn (set-marker (mark-marker) 5) (setq mark-even-if-inactive nil)) "m" nil nil nil ((5) none))
     ;; `e' takes the events with parameters in turn, or every event when told to.
     (nil "e" nil t [a (mouse-1 (w)) b] (((mouse-1 (w))) (callint-test-cmd '(mouse-1 (w)))))
     (nil "e\np\ne" nil nil [(down-mouse-1 x) a (mouse-1 y)] (((down-mouse-1 x) 1 (mouse-1 y)) none))
     ((setq inhibit-mouse-event-check t) "e\ne" nil nil [a (mouse-1 y)] ((a (mouse-1 y)) none))
     (nil "e" nil nil [a b] ((error "callint-test-cmd must be bound to an event with parameters") none))
     (nil "e\ne" nil nil [(mouse-1 y)]
      ((error "callint-test-cmd must be bound to an event with parameters") none))
     (nil "e" nil nil "ab" ((wrong-type-argument vectorp "ab") none))
     ;; `*' in a read-only buffer: at once, or once the call is recorded.
     ((setq buffer-read-only t) "*p" nil nil nil ((buffer-read-only current-buffer) none))
     ((setq buffer-read-only t) "*P\np" (4) t nil ((buffer-read-only current-buffer) (callint-test-cmd '(4) 4)))
     ((setq buffer-read-only t inhibit-read-only t) "*p" nil t nil ((1) (callint-test-cmd 1)))
     ;; The prefix characters and the letters.
     (nil "+p" nil nil nil ((error "`+' is not used in `interactive' for ordinary commands") none))
     (nil "*+p" nil nil nil ((error "`+' is not used in `interactive' for ordinary commands") none))
     (nil "-@+p" nil nil nil ((error "`+' is not used in `interactive' for ordinary commands") none))
     (nil "p\n\nsName: " nil nil nil
      ((error "Invalid control letter `\n' (#o012, #x000a) in interactive calling string") none))
     (nil "Q" nil nil nil ((error "Invalid control letter `Q' (#o121, #x0051) in interactive calling string") none))
     (nil "p\n\u00e9x" nil t nil
      ((error "Invalid control letter `\u00e9' (#o351, #x00e9) in interactive calling string") none))
     (nil "\U0001D538" nil nil nil
      ((error "Invalid control letter `\U0001D538' (#o352470, #x1d538) in interactive calling string") none))
     (nil "\351" nil nil nil
      ((error "Invalid control letter `\u00e9' (#o351, #x00e9) in interactive calling string") none)))))

(define-test command-errors
  ;; A closure names no command in the `e' error; a function without a spec is no command.
  (check (equal (condition-case err (call-interactively (lambda (e) (interactive "e") e)) (error err))
                '(error "command must be bound to an event with parameters")))
  (check (equal (callint-test-tame (condition-case err (call-interactively 'car) (error err)))
                '(wrong-type-argument commandp car)))
  (check (equal (condition-case err (call-interactively 'callint-test-undefined) (error err))
                '(wrong-type-argument commandp callint-test-undefined)))
  ;; Primitives carry their specs too.
  (check (equal (editing-test-in-buffer "abcdef" 1 (lambda () (call-interactively 'delete-char) (buffer-string)))
                "bcdef")))

;; Fake minibuffer readers: each logs its call and returns the next answer
;; (an answer that is a function is called for it).
(defvar callint-test-reads nil "The reader calls seen, newest first.")
(defvar callint-test-answers nil "What the fake readers return, in turn.")
(defconst callint-test-readers
  '(read-string read-number completing-read read-buffer read-file-name read-variable read-minibuffer
                eval-minibuffer read-coding-system read-non-nil-coding-system handle-shift-selection))

(defun callint-test-fake-reader (name)
  (lambda (&rest args)
    (setq callint-test-reads (cons (cons name (callint-test-tame args)) callint-test-reads))
    (let ((answer (car callint-test-answers)))
      (setq callint-test-answers (cdr callint-test-answers))
      (if (functionp answer) (funcall answer) answer))))

(defun callint-test-with-readers (answers fn)
  "Call FN with the readers faked, answering ANSWERS: (VALUE READS)."
  (let ((saved (mapcar (lambda (s) (cons s (symbol-function s))) callint-test-readers))
        (callint-test-reads nil)
        (callint-test-answers answers))
    (unwind-protect
        (progn
          (mapc (lambda (s) (fset s (callint-test-fake-reader s))) callint-test-readers)
          (let ((value (funcall fn)))
            (list value (reverse callint-test-reads))))
      (mapc (lambda (p) (fset (car p) (cdr p))) saved))))

(define-test letters-reading-through-readers
  ;; Each row: setup, spec, prefix, record flag, answers, then
  ;; ((ARGUMENTS-OR-ERROR HISTORY-ENTRY) READER-CALLS).
  (editing-test-rows
   (lambda (row)
     (editing-test-in-buffer "hello world" 1
                             (lambda ()
                               (eval (car row) t)
                               (callint-test-with-readers
                                (nth 4 row)
                                (lambda () (callint-test-call (nth 1 row) (nth 2 row) (nth 3 row) nil))))))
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
          (((error "No number") none) ((read-string "Name: " nil nil nil nil) (read-number "Number: ")))))))

(defun callint-test-recursive-minibuffers ()
  (and (boundp 'enable-recursive-minibuffers) (symbol-value 'enable-recursive-minibuffers)))

(define-test state-around-reading
  ;; What readers do to the command variables is undone before the command
  ;; runs; they see `current-minibuffer-command' bound to `this-command'.
  (defalias 'callint-test-state
    (lambda (s)
      (interactive "sName: ")
      (list s this-command real-this-command this-original-command last-command command-debug-status)))
  (let ((this-command 'outer) (real-this-command 'real-outer) (this-original-command 'orig-outer)
        (last-command 'last-outer) (command-debug-status 'outer-status) (command-history nil))
    (let ((seen nil))
      (check (equal (car (callint-test-with-readers
                          (list (lambda ()
                                  (setq seen (list current-minibuffer-command (callint-test-recursive-minibuffers)))
                                  (setq this-command 'inner real-this-command 'inner
                                        this-original-command 'inner last-command 'inner)
                                  "ann"))
                          (lambda () (call-interactively 'callint-test-state))))
                    '("ann" outer real-outer orig-outer last-outer nil)))
      (check (equal seen '(outer nil)))
      (check (eq command-debug-status 'outer-status))
      (check (equal command-history '((callint-test-state "ann"))))
      ;; The command's `enable-recursive-minibuffers' property binds the variable while reading.
      (put 'callint-test-state 'enable-recursive-minibuffers t)
      (callint-test-with-readers (list (lambda () (setq seen (callint-test-recursive-minibuffers)) "x"))
                                 (lambda () (call-interactively 'callint-test-state)))
      (check (eq seen t))
      (check-not (callint-test-recursive-minibuffers)))))

(define-test lisp-form-specs
  (let ((command-history nil))
    ;; The form's value is the argument list; nothing is recorded unless asked.
    (defalias 'callint-test-form (lambda (a b c &optional d) (interactive (list 'x '(y z) "s" nil)) (list a b c d)))
    (check (equal (call-interactively 'callint-test-form) '(x (y z) "s" nil)))
    (check-not command-history)
    ;; Recorded with quoted values and the trailing nil optional argument dropped.
    (call-interactively 'callint-test-form t)
    (check (equal (car command-history) '(callint-test-form 'x '(y z) "s")))
    ;; A trailing nil that a required argument takes stays.
    (defalias 'callint-test-form (lambda (a b c d) (interactive (list 1 2 nil nil)) (list a b c d)))
    (call-interactively 'callint-test-form t)
    (check (equal (car command-history) '(callint-test-form 1 2 nil nil)))
    (defalias 'callint-test-form (lambda (a &optional b c) (interactive (list 1 2 nil)) (list a b c)))
    (call-interactively 'callint-test-form t)
    (check (equal (car command-history) '(callint-test-form 1 2)))
    ;; Only one non-nil argument, at index 0: nothing is dropped.
    (defalias 'callint-test-form (lambda (a &optional b c) (interactive (list 1 nil nil)) (list a b c)))
    (call-interactively 'callint-test-form t)
    (check (equal (car command-history) '(callint-test-form 1 nil nil)))
    ;; &rest keeps every argument.
    (defalias 'callint-test-form (lambda (a &rest more) (interactive (list 1 2 nil)) (cons a more)))
    (call-interactively 'callint-test-form t)
    (check (equal (car command-history) '(callint-test-form 1 2 nil)))
    ;; `interactive-args' gives the forms recorded for chosen arguments.
    (defalias 'callint-test-form (lambda (a b) (interactive (list (current-buffer) 2)) (list a b)))
    (put 'callint-test-form 'interactive-args '((0 . (current-buffer))))
    (call-interactively 'callint-test-form t)
    (check (equal (car command-history) '(callint-test-form (current-buffer) 2)))
    (put 'callint-test-form 'interactive-args nil)
    ;; A closure's spec sees its lexical environment.
    (let* ((n 41) (f (lambda (x) (interactive (list (1+ n))) x)))
      (check (equal (call-interactively f) 42)))
    ;; The variables changed while the form ran are put back; the command
    ;; runs with `command-debug-status' bound to nil.
    (let ((this-command 'outer) (command-debug-status 'outer))
      (defalias 'callint-test-form
        (lambda () (interactive (progn (setq this-command 'inner) nil)) (list this-command command-debug-status)))
      (check (equal (call-interactively 'callint-test-form) '(outer nil)))
      (check (eq command-debug-status 'outer)))))

(define-test long-specs
  ;; Too many arguments for the machine stack: the arrays go to the heap.
  (let ((command-history nil)
        (current-prefix-arg 5))
    (callint-test-define (mapconcat #'identity (make-list 3000 "p") "\n"))
    (let ((args (call-interactively 'callint-test-cmd t)))
      (check (equal args (make-list 3000 5))))
    (check (= (length (car command-history)) 3001))
    (callint-test-define (concat (make-string 20000 ?-) "P"))
    (check (equal (call-interactively 'callint-test-cmd) '(5)))))

(define-test at-selects-the-event-window
  (let* ((a (window-test-reset))
         (b (window-test-split a 10 'below))
         (left 0)
         (mouse-leave-buffer-hook (list (lambda () (setq left (1+ left))))))
    (unwind-protect
        (progn
          (defalias 'callint-test-at (lambda (e) (interactive "@e") (list (selected-window) e)))
          (let ((click (list 'mouse-1 (list b 1 '(0 . 0) 0))))
            (check (equal (call-interactively 'callint-test-at nil (vector 'x click)) (list b click)))
            (check (= left 1)))
          ;; No event with parameters: nothing is selected, and `e' fails.
          (select-window a)
          (check (equal (condition-case err (call-interactively 'callint-test-at nil [x]) (error err))
                        '(error "callint-test-at must be bound to an event with parameters")))
          (check (eq (selected-window) a))
          (check (= left 1))
          ;; The inactive minibuffer window is never selected.
          (check (equal (condition-case err
                            (call-interactively 'callint-test-at nil
                                                (vector (list 'mouse-1 (list (minibuffer-window) 1 '(0 . 0) 0))))
                          (error err))
                        '(error "Attempt to select inactive minibuffer window")))
          (check (eq (selected-window) a)))
      (window-test-reset))))

(define-test interactive-and-funcall-interactively
  ;; `interactive' evaluates nothing and gives nil.
  (check-not (interactive (error "evaluated")))
  (check-not (interactive))
  (check (equal (funcall-interactively #'list 1 2) '(1 2)))
  (check (equal (funcall-interactively 'callint-test-cmd) nil))
  (check-error wrong-number-of-arguments (funcall-interactively)))

(define-test prefix-numeric-value
  (check (equal (mapcar #'prefix-numeric-value '(nil - (4) (16 x) (foo) 7 -3 0 "x" 1.5 (-)))
                '(1 -1 4 16 1 7 -3 0 1 1 1))))

;;; callint_test.ol ends here
