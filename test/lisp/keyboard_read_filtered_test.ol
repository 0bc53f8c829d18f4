;;; keyboard_read_filtered_test.ol --- read-char, read-event and read-char-exclusive, keys typed, thread signals  -*- lexical-binding: t -*-

;; Keys typed on the keyboard come from standard input of a batch child.

(defvar rf--program (expand-file-name invocation-name invocation-directory))

(defun rf--child (form &optional input)
  "The value FORM printed in a batch child fed the bytes INPUT on a pipe that
stays open, so that a read with a time-out waits on it."
  (let* ((out (list ""))
         (proc (make-process :name "rf-child" :connection-type 'pipe :coding 'binary
                             :command (list rf--program "--batch" "--eval"
                                            (prin1-to-string (list 'prin1 form)))
                             :filter (lambda (_p s) (setcar out (concat (car out) s)))
                             :sentinel #'ignore :stderr (get-buffer-create " rf-stderr"))))
    (if input (process-send-string proc input))
    (while (memq (process-status proc) '(run open)) (accept-process-output proc 0.05))
    (while (accept-process-output proc 0.05))  ; what it wrote before it ended
    (car (read-from-string (car out)))))

(defun rf--read (events reader)
  "Push EVENTS back and read one event with READER."
  (setq unread-command-events events)
  (prog1 (funcall reader)
    (setq unread-command-events nil)))

(define-test read-char-filters
  (put 'rf-key 'ascii-character ?k)
  (put 'rf-key 'event-symbol-element-mask '(rf-key 0))
  (put 'C-rf-key 'event-symbol-element-mask (list 'rf-key #x4000000))
  ;; A symbol with an ASCII equivalent is that character, modifiers folded in.
  (check (eq (rf--read '(rf-key) #'read-char) ?k))
  (check (eq (rf--read '(C-rf-key) #'read-char) 11))
  (check (eq (rf--read (list (+ #x4000000 ?a)) #'read-char) 1))
  (check (eq (rf--read '(rf-key) #'read-event) 'rf-key))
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
    (check (equal (rf--child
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

(define-test thread-signal-to-a-batch-main-thread
  ;; Batch input is standard input, not the input ring: the signal is raised
  ;; when the main thread next takes the lock.
  (let ((th (make-thread (lambda () (thread-signal main-thread 'arith-error '(from-thread)) 'sent))))
    (check (equal (condition-case e (list (thread-join th) 'not-signalled) (arith-error e))
                  '(arith-error from-thread)))))

;;; keyboard_read_filtered_test.ol ends here
