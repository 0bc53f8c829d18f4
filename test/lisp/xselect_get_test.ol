;; x11:
;;; xselect_get_test.ol --- reading other clients' selections  -*- lexical-binding: t -*-

;; One frame on the rig's server asks for selections that xclip, xsel and a
;; python3-xlib owner of test/x11 hold: whole values, values sent by INCR in
;; chunks (twice the largest property piece), refusals, silent owners,
;; malformed or lying INCR estimates; whether selections have owners,
;; tracked ones too; and client messages sent to each kind of destination
;; to a listening client.

(x-open-connection (getenv-internal "DISPLAY"))
(setq default-frame-alist nil)
(defvar xsg--frame (x-create-frame '((name . "xselect-get"))))
;; A request lost to an owner that is going fails the test instead of
;; hanging it; the one test that shows 0 means no limit binds it.
(setq x-selection-timeout 20000)
(select-frame xsg--frame)

(defvar xsg--dir
  (let ((dir (file-name-as-directory (make-temp-name (expand-file-name "xsg" (or (getenv-internal "TMPDIR") "/tmp/"))))))
    (make-directory dir)
    dir))
(setq kill-rerid-hook (cons (lambda () (delete-directory xsg--dir t)) kill-rerid-hook))
(defvar xsg--peers (expand-file-name "../x11/" (file-name-directory load-file-name)))

(defun xsg--settled (fn &optional tries)
  "FN's value once it is non-nil, asking up to TRIES (200) times 50 ms apart."
  (let ((n 0) (v nil) (tries (or tries 200)))
    (while (and (not (setq v (funcall fn))) (< n tries))
      (sleep-for 0.05)
      (setq n (1+ n)))
    v))

(defun xsg--buffer-text (buffer) (save-current-buffer (set-buffer buffer) (buffer-string)))

(defun xsg--start (name &rest command)
  "Start COMMAND as process NAME; it and its output buffer."
  (let ((buffer (get-buffer-create (concat " " name))))
    (save-current-buffer (set-buffer buffer) (erase-buffer))
    (make-process :name name :buffer buffer :connection-type 'pipe :command command)))

(defun xsg--output-matching (proc pattern)
  "The first group of PATTERN in PROC's output, waiting for it; nil if it never came."
  (xsg--settled (lambda ()
                  (accept-process-output proc 0.05)
                  (let ((text (xsg--buffer-text (process-buffer proc))))
                    (and (string-match pattern text) (substring text (match-beginning 1) (match-end 1)))))))

(defun xsg--owner (selection mode &rest args)
  "A python3-xlib owner of SELECTION (a string) answering by MODE, once it owns it."
  (let ((proc (apply #'xsg--start (concat "owner-" mode) "/usr/bin/python3"
                     (concat xsg--peers "xselect-get-owner") selection mode args)))
    (unless (xsg--output-matching proc "\\(ready\\)") (error "The owner did not start"))
    proc))

(defun xsg--stop (proc selection)
  "End the owner PROC and wait until SELECTION (a symbol) has no owner left:
a request reaching a client that is going would never be answered."
  (delete-process proc)
  (xsg--settled (lambda () (not (x-selection-exists-p selection)))))

(defun xsg--write-file (name contents)
  (let ((file (concat xsg--dir name))
        (coding-system-for-write 'no-conversion))
    (write-region contents nil file nil 'quiet)
    file))

(defun xsg--xclip-in (selection file)
  "xclip owning SELECTION (a string) with FILE's bytes, staying in the foreground."
  (xsg--start "xclip-in" "xclip" "-quiet" "-i" "-selection" selection file))

(defun xsg--error-text (thunk)
  "The message of the error THUNK signals, or nil."
  (condition-case err (progn (funcall thunk) nil) (error (car (cdr err)))))

(defun xsg--foreign-type (s) (get-text-property 0 'foreign-selection s))

;; ---------------------------------------------------------------------------

(define-test multiple-and-no-frame-are-refused-before-any-request
  (check (equal (xsg--error-text (lambda () (x-get-selection-internal 'PRIMARY 'MULTIPLE)))
                "Retrieving MULTIPLE selections is currently unimplemented"))
  (check-error wrong-type-argument (x-get-selection-internal "PRIMARY" 'STRING))
  (check-error wrong-type-argument (x-get-selection-internal 'PRIMARY "STRING")))

(define-test primary-set-by-xclip-reads-in-each-target
  (let* ((file (xsg--write-file "small" "caf\303\251 au lait"))
         (proc (xsg--xclip-in "primary" file)))
    (check (xsg--settled (lambda () (x-selection-exists-p 'PRIMARY))))
    (check (xsg--settled (lambda () (x-selection-exists-p nil))))
    (let ((utf8 (x-get-selection-internal 'PRIMARY 'UTF8_STRING)))
      (check (equal utf8 "caf\303\251 au lait"))
      (check-not (multibyte-string-p utf8))
      (check (eq (xsg--foreign-type utf8) 'UTF8_STRING)))
    (let ((targets (x-get-selection-internal 'PRIMARY 'TARGETS)))
      (check (vectorp targets))
      (check (memq 'UTF8_STRING (append targets nil))))
    ;; An explicit time stamp is passed along.
    (check (equal (x-get-selection-internal 'PRIMARY 'UTF8_STRING 0) "caf\303\251 au lait"))
    (xsg--stop proc 'PRIMARY)))

(define-test a-value-twice-the-largest-piece-arrives-by-incr
  ;; 32 MiB of numbered lines: any chunk lost, doubled or out of order shows.
  (let* ((lines nil)
         (block (make-string 1015 ?x)))
    (dotimes (i 32768) (push (format "%08d%s\n" i block) lines))
    (let* ((value (apply #'concat (nreverse lines)))
           (file (xsg--write-file "big" value))
           (proc (xsg--xclip-in "clipboard" file)))
      (check (= (length value) 33554432))
      (check (xsg--settled (lambda () (x-selection-exists-p 'CLIPBOARD))))
      (let ((got (let ((x-selection-timeout 0)) (x-get-selection-internal 'CLIPBOARD 'UTF8_STRING))))
        (check (= (length got) (length value)))
        (check (equal got value))
        ;; Bytes, marked as the type they came in over all of them.
        (check-not (multibyte-string-p got))
        (check (eq (get-text-property (1- (length got)) 'foreign-selection got) 'UTF8_STRING))
        (check-not (next-single-property-change 0 'foreign-selection got)))
      (xsg--stop proc 'CLIPBOARD))))

(define-test refusals-time-outs-and-silent-owners
  (let ((proc (xsg--owner "SECONDARY" "refuse")))
    (check-not (x-get-selection-internal 'SECONDARY 'STRING))
    (xsg--stop proc 'SECONDARY))
  (let ((proc (xsg--owner "SECONDARY" "silent")))
    (let ((x-selection-timeout 300))
      (check (equal (xsg--error-text (lambda () (x-get-selection-internal 'SECONDARY 'STRING)))
                    "Timed out waiting for reply from selection owner")))
    (xsg--stop proc 'SECONDARY))
  ;; No owner at all: the reply names no property.
  (check (xsg--settled (lambda () (not (x-selection-exists-p 'SECONDARY)))))
  (check-not (x-get-selection-internal 'SECONDARY 'STRING)))

(defun xsg--vm-peak ()
  "The process's peak virtual size in kB, from /proc."
  (save-current-buffer
    (set-buffer (get-buffer-create " status"))
    (erase-buffer)
    (insert-file-contents "/proc/self/status")
    (goto-char (point-min))
    (and (re-search-forward "^VmPeak:[ \t]*\\([0-9]+\\)" nil t)
         (string-to-number (buffer-substring (match-beginning 1) (match-end 1))))))

(define-test incr-estimates-from-another-client-are-only-hints
  ;; An INCR property of the wrong format is no data.
  (let ((proc (xsg--owner "SECONDARY" "incr-format8")))
    (check-not (x-get-selection-internal 'SECONDARY 'STRING))
    (xsg--stop proc 'SECONDARY))
  ;; One without an estimate (as xclip sends) is read as the chunks come.
  (let ((proc (xsg--owner "SECONDARY" "incr" "none" "no " "estimate")))
    (check (equal (x-get-selection-internal 'SECONDARY 'STRING) "no estimate"))
    (xsg--stop proc 'SECONDARY))
  ;; A huge estimate allocates nothing like it, and the data still comes.
  (let* ((before (xsg--vm-peak))
         (proc (xsg--owner "SECONDARY" "incr" "4294967280" "abc" "def")))
    (check (equal (x-get-selection-internal 'SECONDARY 'STRING) "abcdef"))
    (check (< (- (xsg--vm-peak) before) (* 256 1024)))
    (xsg--stop proc 'SECONDARY))
  ;; A short one grows as the chunks come.
  (let ((proc (xsg--owner "SECONDARY" "incr" "2" "hello " "wide " "world")))
    (let ((got (x-get-selection-internal 'SECONDARY 'STRING)))
      (check (equal got "hello wide world"))
      (check (eq (xsg--foreign-type got) 'STRING)))
    (xsg--stop proc 'SECONDARY))
  ;; Chunks past the estimate and longer than a short string: the value
  ;; grows and is all there, marked over the whole of it.
  (let* ((a (make-string 3000 ?a)) (b (make-string 2000 ?b))
         (proc (xsg--owner "SECONDARY" "incr" "10" a b)))
    (let ((got (x-get-selection-internal 'SECONDARY 'STRING)))
      (check (equal got (concat a b)))
      (check (eq (get-text-property 4999 'foreign-selection got) 'STRING)))
    (xsg--stop proc 'SECONDARY))
  ;; No chunk at all before the end mark: empty text.
  (let ((proc (xsg--owner "SECONDARY" "incr" "0")))
    (check (equal (x-get-selection-internal 'SECONDARY 'STRING) ""))
    (xsg--stop proc 'SECONDARY))
  ;; Chunks of 32-bit numbers are numbers, in order, whatever the estimate
  ;; (INTEGER items are signed).
  (dolist (estimate '("8" "none"))
    (let ((proc (xsg--owner "SECONDARY" "incr32" estimate "1,2,3" "4294967295,70000")))
      (check (equal (list estimate (x-get-selection-internal 'SECONDARY 'INTEGER))
                    (list estimate [1 2 3 -1 70000])))
      (xsg--stop proc 'SECONDARY)))
  ;; Chunks that never come time out.
  (let ((proc (xsg--owner "SECONDARY" "incr-stall" "100")))
    (let ((x-selection-timeout 300))
      (check (equal (xsg--error-text (lambda () (x-get-selection-internal 'SECONDARY 'STRING)))
                    "Timed out waiting for property-notify event")))
    (xsg--stop proc 'SECONDARY)))

(define-test aliases-name-the-selection-asked-for
  (let* ((file (xsg--write-file "alias" "aliased"))
         (proc (xsg--xclip-in "secondary" file))
         (x-selection-alias-alist '((RERID_ALIAS . SECONDARY) (RERID_BAD . "SECONDARY"))))
    (check (xsg--settled (lambda () (x-selection-exists-p 'SECONDARY))))
    (check (equal (x-get-selection-internal 'RERID_ALIAS 'STRING) "aliased"))
    ;; An alias that is not a symbol is ignored: RERID_BAD has no owner.
    (check-not (x-get-selection-internal 'RERID_BAD 'STRING))
    (xsg--stop proc 'SECONDARY)))

(define-test tracked-clipboard-follows-its-owners
  (check (equal x-fast-selection-list '(CLIPBOARD)))
  (check (xsg--settled (lambda () (not (x-selection-exists-p 'CLIPBOARD)))))
  (let* ((file (xsg--write-file "tracked" "tracked"))
         (proc (xsg--xclip-in "clipboard" file)))
    (check (xsg--settled (lambda () (x-selection-exists-p 'CLIPBOARD))))
    ;; xsel takes it over, then the owner's going is seen too.
    (call-process "xsel" nil nil nil "--clipboard" "--input" "--nodetach" "--selectionTimeout" "500")
    (check (xsg--settled (lambda () (not (x-selection-exists-p 'CLIPBOARD)))))
    (xsg--stop proc 'CLIPBOARD)))

;; ---------------------------------------------------------------------------
;; Client messages.

(defvar xsg--listener nil)
(defvar xsg--listener-id nil)
(defun xsg--listener ()
  (unless xsg--listener
    (setq xsg--listener (xsg--start "listener" "/usr/bin/python3" (concat xsg--peers "xselect-get-listener")))
    (setq xsg--listener-id (string-to-number (xsg--output-matching xsg--listener "\\`\\([0-9]+\\)\n"))))
  xsg--listener)

(defun xsg--received (pattern)
  (xsg--output-matching (xsg--listener) pattern))

(define-test client-messages-reach-each-kind-of-destination
  (xsg--listener)
  (let ((outer (string-to-number (frame-parameter nil 'outer-window-id)))
        (display (frame-terminal)))
    ;; A window id, as a number and as a cons of its halves.
    (check-not (x-send-client-message display xsg--listener-id nil "RERID_NUMBER" 32 '(1 -1 "PRIMARY")))
    (check (xsg--received (format "^message %d RERID_NUMBER 32 \\(1 4294967295 1\\) 0 0$" xsg--listener-id)))
    (check-not (x-send-client-message display (cons (ash xsg--listener-id -16) (logand xsg--listener-id #xffff)) nil "RERID_CONS" 16 '(7 8)))
    (check (xsg--received (format "^message %d RERID_CONS 16 \\(7 8\\( 0\\)\\{8\\}\\)$" xsg--listener-id)))
    ;; 0 and "PointerWindow" mean the root, with the sender's window in the event.
    (dolist (dest '(0 "PointerWindow"))
      (let ((type (format "RERID_ROOT_%s" (if (stringp dest) "POINTER" "ZERO"))))
        (check-not (x-send-client-message display dest nil type 8 '(65 66)))
        (check (xsg--received (format "^message %d %s 8 \\(65 66\\( 0\\)\\{18\\}\\)$" outer type)))))
    ;; The frame itself and the focus window take it without error.
    (check-not (x-send-client-message display nil nil "RERID_FRAME" 32 '(1)))
    (check-not (x-send-client-message display xsg--frame xsg--frame "RERID_FRAME" 32 '(1)))
    (check-not (x-send-client-message display "InputFocus" nil "RERID_FOCUS" 32 '(1)))))

(define-test client-message-errors
  (xsg--listener)
  (let ((display (frame-terminal)))
    (dolist (row `((,xsg--listener-id "RERID_X" 32 (1 [2]) "Bad data in VALUES, must be number, cons or string")
                   (,xsg--listener-id "RERID_X" 12 (1) "FORMAT must be one of 8, 16 or 32")
                   ("Elsewhere" "RERID_X" 32 (1) "DEST as a string must be one of PointerWindow or InputFocus")
                   (some-symbol "RERID_X" 32 (1) "DEST must be a frame, nil, string, number or cons")
                   (,xsg--listener-id "RERID_X" 8 (300) "Out of .char. range")))
      (check (string-match (concat "\\`" (nth 4 row) "\\'")
                           (or (xsg--error-text (lambda () (x-send-client-message display (nth 0 row) nil (nth 1 row)
                                                                                  (nth 2 row) (nth 3 row))))
                               "no error"))))
    (check-error wrong-type-argument (x-send-client-message display 0 nil 'RERID_X 32 '(1)))
    (check-error wrong-type-argument (x-send-client-message display 0 nil "RERID_X" 32 nil))
    (check-error wrong-type-argument (x-send-client-message display 0 nil "RERID_X" 32.0 '(1)))
    ;; A window that does not exist: the server's error, reported.
    (check (string-match "\\`Failed to send client event: .*BadWindow"
                         (or (xsg--error-text (lambda () (x-send-client-message display #x3fffff0 nil "RERID_X" 32 '(1))))
                             "")))))

(define-test registering-drag-and-drop-atoms
  (check-not (x-register-dnd-atom 'RERID_DND_SYMBOL))
  (check-not (x-register-dnd-atom "RERID_DND_STRING" xsg--frame))
  (check-not (x-register-dnd-atom "RERID_DND_STRING"))
  (check (equal (xsg--error-text (lambda () (x-register-dnd-atom 42)))
                "ATOM must be a symbol or a string")))
