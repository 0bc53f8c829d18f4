;;; keyboard_read_char_test.ol --- read_char, read-char and its kin, the lossage and the dribble file  -*- lexical-binding: t -*-

;; Pushed-back events are read in this process; keys typed on the keyboard
;; come from standard input of a batch child.

(defvar rc--program (expand-file-name invocation-name invocation-directory))

(defun rc--child (form &optional input)
  "The value FORM printed in a batch child fed the bytes INPUT on a pipe that
stays open, so that a read with a time-out waits on it."
  (let* ((out (list ""))
         (proc (make-process :name "rc-child" :connection-type 'pipe :coding 'binary
                             :command (list rc--program "--batch" "--eval"
                                            (prin1-to-string (list 'prin1 form)))
                             :filter (lambda (_p s) (setcar out (concat (car out) s)))
                             :sentinel #'ignore :stderr (get-buffer-create " rc-stderr"))))
    (if input (process-send-string proc input))
    (while (memq (process-status proc) '(run open)) (accept-process-output proc 0.05))
    (car (read-from-string (car out)))))

(defun rc--last (list n)
  "The last N elements of LIST."
  (nthcdr (max 0 (- (length list) n)) list))

(defun rc--read (events &optional reader)
  "Push EVENTS back and read one event with READER (default `read-event')."
  (setq unread-command-events events)
  (prog1 (funcall (or reader #'read-event))
    (setq unread-command-events nil)))

(define-test unread-command-events-forms
  ;; Each row: what is pushed back, the event read, whether it is recorded.
  (dolist (row '(((?a) ?a t) (((t . ?b)) ?b t) (((no-record . ?c)) ?c nil) (((?d . disabled)) ?d t)
                 ((f1) f1 t) (((f2 . disabled)) f2 t)))
    (let ((count num-nonmacro-input-events))
      (check (equal (rc--read (car row)) (nth 1 row)))
      (check (eq (= num-nonmacro-input-events (1+ count)) (nth 2 row)))
      (check (eq (and (equal (aref (recent-keys) (1- (length (recent-keys)))) (nth 1 row)) t) (nth 2 row)))))
  (check (eq last-input-event 'f2)))

(define-test input-method-lists
  (let ((input-method-function (lambda (c) (if (eq c ?z) nil (list (upcase c) ?!)))))
    ;; Only a reader that inherits the input method passes keys through it.
    (check (eq (rc--read '(?a)) ?a))
    (check (eq (rc--read '(?a) (lambda () (read-event nil t))) ?A))
    (check (equal unread-post-input-method-events '(?!)))
    ;; Its further events are not passed through it again.
    (check (eq (read-event nil t) ?!))
    ;; A key the method swallows is followed by the next one.
    (check (eq (rc--read '(?z ?b) (lambda () (read-event nil t))) ?B))
    (setq unread-post-input-method-events nil)
    ;; One-element lists stand for their element; unread-input-method-events
    ;; go through the method, the post-method list does not.
    (setq unread-input-method-events '((?c)))
    (check (eq (read-event nil t) ?C))
    (setq unread-post-input-method-events '((?e)))
    (check (eq (read-event nil t) ?e))
    (setq unread-post-input-method-events nil unread-input-method-events nil)))

(define-test keyboard-macro-string-with-meta-bytes
  (let ((count num-nonmacro-input-events) (keys (recent-keys)))
    (setq executing-kbd-macro "\370a" executing-kbd-macro-index 0)
    (let ((got (list (read-event) (read-event))))
      (setq executing-kbd-macro nil)
      (check (equal got (list (+ #x8000000 ?x) ?a))))
    (check (= executing-kbd-macro-index 2))
    ;; Replayed events are not recorded.
    (check (= num-nonmacro-input-events count))
    (check (equal (recent-keys) keys))))

(define-test help-echo-events-are-shown-not-returned
  (let* ((shown nil)
         (show-help-function (lambda (h) (setq shown (cons h shown))))
         (tip (propertize "tip" 'help-echo-inhibit-substitution t)))
    (check (eq (rc--read (list (list 'help-echo nil tip nil nil nil) ?x)) ?x))
    (check (equal shown (list "tip")))))

(defvar rc--helped 0)

(define-test help-form-and-space
  (let ((help-form '(progn (setq rc--helped (1+ rc--helped)) "Some help"))
        (orig (window-buffer)))
    (setq rc--helped 0)
    ;; The help character shows the help form; the key that ends the
    ;; display is returned, or after SPC the one after it.
    (check (eq (rc--read (list help-char ?q)) ?q))
    (check (eq (rc--read (list help-char ?\s ?r)) ?r))
    (check (= rc--helped 2))
    (check (equal (save-current-buffer (set-buffer " *Char Help*") (buffer-string)) "Some help"))
    ;; Windows changed by the display are restored, except after a click.
    (let ((help-form '(progn (set-window-buffer nil (get-buffer-create " rc-help")) nil)))
      (check (eq (rc--read (list help-char ?q)) ?q))
      (check (eq (window-buffer) orig))
      (put 'rc-click 'event-kind 'mouse-click)
      (check (equal (rc--read (list help-char '(rc-click nil))) '(rc-click nil)))
      (check (eq (window-buffer) (get-buffer " rc-help")))
      (set-window-buffer nil orig))
    ;; Without a help form the help character is an ordinary key.
    (let ((help-form nil))
      (check (eq (rc--read (list help-char ?q)) help-char)))))

(define-test read-char-filters
  (put 'rc-key 'ascii-character ?k)
  (put 'rc-key 'event-symbol-element-mask '(rc-key 0))
  (put 'C-rc-key 'event-symbol-element-mask (list 'rc-key #x4000000))
  ;; A symbol with an ASCII equivalent is that character, modifiers folded in.
  (check (eq (rc--read '(rc-key) #'read-char) ?k))
  (check (eq (rc--read '(C-rc-key) #'read-char) 11))
  (check (eq (rc--read (list (+ #x4000000 ?a)) #'read-char) 1))
  (check (eq (rc--read '(rc-key) #'read-event) 'rc-key))
  ;; Another event is an error and stays queued for the command loop ...
  (setq unread-command-events '(f5))
  (check (equal (condition-case e (read-char) (error e)) '(error "Non-character input-event")))
  (check (equal unread-command-events '(f5)))
  ;; ... and read-char-exclusive skips it.
  (setq unread-command-events '(f5 (mouse-1 nil) ?y))
  (check (eq (read-char-exclusive) ?y))
  (check-not unread-command-events)
  ;; Switch-frame events wait until after the character.
  (setq unread-command-events (list (list 'switch-frame (selected-frame)) ?w))
  (check (eq (read-char) ?w))
  (check (equal (read-event) (list 'switch-frame (selected-frame))))
  ;; Refused while interaction is inhibited.
  (let ((inhibit-interaction t))
    (setq unread-command-events '(?a))
    (check-error inhibited-interaction (read-char))
    (check-error inhibited-interaction (read-event "Prompt: "))
    (check-error inhibited-interaction (read-char-exclusive))
    (setq unread-command-events nil)))

(define-test keyboard-input-and-time-outs
  ;; The child reads keys typed on standard input.
  (let ((s (make-string 98 ?-)) (v (make-vector 100 nil)) (ct (make-char-table nil)))
    (aset s ?a ?Q)
    (aset v ?a ?V)
    (aset ct ?a ?Z)
    (check (equal (rc--child
                   (list 'list
                         ;; keyboard-translate-table as string, vector and char-table:
                         ;; keys beyond it or mapped to nil stay as they are.
                         (list 'progn (list 'setq 'keyboard-translate-table s) '(list (read-event) (read-event)))
                         (list 'progn (list 'setq 'keyboard-translate-table v) '(list (read-event) (read-event)))
                         (list 'progn (list 'setq 'keyboard-translate-table ct) '(list (read-event) (read-event)))
                         '(progn (setq keyboard-translate-table nil) (read-char))
                         ;; Nothing more comes: SECONDS runs out.
                         '(read-char nil nil 0.1) '(read-event nil nil 0) '(read-char-exclusive nil nil 0.1)
                         '(recent-keys))
                   "abacaem")
                  '((?Q ?b) (?V ?c) (?Z ?e) ?m nil nil nil [?Q ?b ?V ?c ?Z ?e ?m])))))

(define-test recent-keys-thinning
  ;; Each row: events read in order, and what the lossage gains.
  (let* ((w (selected-window))
         (mm (list 'mouse-movement (list w 'x)))
         (mm2 (list 'mouse-movement (list 'other 'x)))
         (he (list 'help-echo nil (propertize "h" 'help-echo-inhibit-substitution t) nil nil nil))
         (show-help-function #'ignore))
    ;; Each row's events follow a marker: the lossage must end with the
    ;; marker and what the row keeps.
    (dolist (row (list
                  ;; Of movements in one window the first and the latest stay.
                  (list (list mm mm mm mm mm ?k) (list mm mm ?k))
                  (list (list mm mm2 mm ?k) (list mm mm2 mm ?k))
                  ;; A repeated help text is not recorded; repeated after
                  ;; one or two movements, it takes them back out.
                  (list (list he he ?k) (list he ?k))
                  (list (list he mm he ?k) (list he ?k))
                  (list (list he mm mm he ?k) (list he ?k))
                  (list (list he mm mm2 mm he ?k) (list he mm mm2 mm he ?k))))
      (setq unread-command-events (cons 'rc-mark (car row)))
      (while unread-command-events (read-event))
      (let ((want (cons 'rc-mark (nth 1 row))))
        (check (equal (rc--last (append (recent-keys) nil) (length want)) want))))))

(define-test recent-keys-and-lossage-size
  (let ((old (lossage-size)) (i 0))
    ;; Entries headed by nil (the commands run) appear only with INCLUDE-CMDS.
    (setq unread-command-events '(?a (nil forward-char) ?b))
    (read-event) (read-event) (read-event)
    (let ((with (append (recent-keys t) nil)) (without (append (recent-keys) nil)))
      (check (equal (rc--last with 3) '(?a (nil forward-char) ?b)))
      (check (equal (rc--last without 2) '(?a ?b))))
    ;; 250 keys, then a smaller ring keeps the last 100, oldest first.
    (lossage-size 300)
    (while (< i 250)
      (setq unread-command-events (list (+ 1000 i)) i (1+ i))
      (read-event))
    (lossage-size 100)
    (check (= (lossage-size) 100))
    (check (= (length (recent-keys)) 100))
    (check (equal (aref (recent-keys) 0) 1150))
    (check (equal (aref (recent-keys) 99) 1249))
    ;; Growing keeps everything; the ring then fills and wraps.
    (lossage-size 120)
    (check (= (length (recent-keys)) 100))
    (setq unread-command-events '(?x ?y))
    (read-event) (read-event)
    (check (equal (rc--last (append (recent-keys) nil) 2) '(?x ?y)))
    (check (= (length (recent-keys)) 102))
    ;; Errors leave the ring as it is.
    (dolist (row '((0 "Value must be >= 100") (99 "Value must be >= 100") (-1 "Value must be a positive integer")
                   (1.5 "Value must be a positive integer") (33554432 "Value must be <= 33554431")))
      (check (equal (condition-case e (lossage-size (car row)) (user-error e)) (list 'user-error (nth 1 row)))))
    (check (= (lossage-size) 120))
    (check (= (lossage-size 120) 120))
    (lossage-size old)))

(define-test inhibit--record-char
  (let ((count num-nonmacro-input-events) (keys (recent-keys)))
    (let ((inhibit--record-char t))
      (check (eq (rc--read '(?q)) ?q)))
    (check (= num-nonmacro-input-events count))
    (check (equal (recent-keys) keys))
    ;; record-all-keys overrides it.
    (let ((inhibit--record-char t) (record-all-keys t))
      (rc--read '(?r)))
    (check (= num-nonmacro-input-events (1+ count)))))

(defun rc--file-bytes (file)
  (save-current-buffer
    (set-buffer (get-buffer-create " rc-dribble"))
    (set-buffer-multibyte nil)
    (erase-buffer)
    (let ((coding-system-for-read 'binary)) (insert-file-contents file))
    (buffer-string)))

(define-test dribble-file
  (let ((file (expand-file-name (make-temp-name "rc-dribble") temporary-file-directory)))
    (unwind-protect
        (progn
          ;; An existing file is replaced, not appended to.
          (write-region "old contents" nil file nil 'silent)
          (open-dribble-file file)
          (check (= (file-modes file) #o600))
          (setq unread-command-events (list ?a 'f1 (+ #x8000000 ?a) '(mouse-1 nil) (list "x") #x3042))
          (while unread-command-events (read-event))
          (let ((inhibit--record-char t)) (rc--read '(?z)))
          (open-dribble-file nil)
          (rc--read '(?n))
          (check (equal (rc--file-bytes file) "a<f1> 0x8000061<mouse-1> 0x3042"))
          (check-error file-error (open-dribble-file (expand-file-name "no-such-dir/d" file))))
      (open-dribble-file nil)
      (delete-file file))))

(define-test thread-signal-to-a-batch-main-thread
  ;; Batch input is standard input, not the input ring: the signal is raised
  ;; when the main thread next takes the lock.
  (make-thread (lambda () (thread-signal main-thread 'arith-error '(from-thread))))
  (check (equal (condition-case e (progn (sleep-for 0.2) 'not-signalled) (arith-error e))
                '(arith-error from-thread))))

;;; keyboard_read_char_test.ol ends here
