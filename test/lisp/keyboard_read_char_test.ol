;;; keyboard_read_char_test.ol --- read_char over pushed-back events and keyboard macros  -*- lexical-binding: t -*-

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

(define-test unread-events-and-the-command-keys
  ;; A pushed-back event joins the command keys only when they are empty;
  ;; (t . E) counts as typed and always joins them.
  (clear-this-command-keys)
  (dolist (events '((?a) (?b) ((t . ?c)) ((no-record . ?d)) ((t . ?e))))
    (rc--read events))
  (check (equal (this-command-keys-vector) [?a ?c ?e])))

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
    (setq unread-post-input-method-events nil unread-input-method-events nil))
  ;; Keys the input method reads itself do not replace the command keys.
  (let ((input-method-function (lambda (c) (list c (read-event)))))
    (clear-this-command-keys)
    (rc--read '(?x))
    (check (equal (rc--read '(?a ?n) (lambda () (read-event nil t))) ?a))
    (check (equal unread-post-input-method-events '(?n)))
    (setq unread-post-input-method-events nil)
    (check (equal (this-command-keys-vector) [?x]))))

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

;;; keyboard_read_char_test.ol ends here
