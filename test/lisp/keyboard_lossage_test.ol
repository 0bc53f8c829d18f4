;;; keyboard_lossage_test.ol --- the lossage ring, its thinning and size, and the dribble file  -*- lexical-binding: t -*-

;; Events are pushed back and read in this process: each is recorded once.

(defun kl--last (list n)
  "The last N elements of LIST."
  (nthcdr (max 0 (- (length list) n)) list))

(defun kl--read (events)
  "Push EVENTS back and read one event."
  (setq unread-command-events events)
  (prog1 (read-event)
    (setq unread-command-events nil)))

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
      (setq unread-command-events (cons 'kl-mark (car row)))
      (while unread-command-events (read-event))
      (let ((want (cons 'kl-mark (nth 1 row))))
        (check (equal (kl--last (append (recent-keys) nil) (length want)) want))))))

(define-test recent-keys-and-lossage-size
  (let ((old (lossage-size)) (i 0))
    ;; Entries headed by nil (the commands run) appear only with INCLUDE-CMDS.
    (setq unread-command-events '(?a (nil forward-char) ?b))
    (read-event) (read-event) (read-event)
    (let ((with (append (recent-keys t) nil)) (without (append (recent-keys) nil)))
      (check (equal (kl--last with 3) '(?a (nil forward-char) ?b)))
      (check (equal (kl--last without 2) '(?a ?b))))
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
    (check (equal (kl--last (append (recent-keys) nil) 2) '(?x ?y)))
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
      (check (eq (kl--read '(?q)) ?q)))
    (check (= num-nonmacro-input-events count))
    (check (equal (recent-keys) keys))
    ;; record-all-keys overrides it.
    (let ((inhibit--record-char t) (record-all-keys t))
      (kl--read '(?r)))
    (check (= num-nonmacro-input-events (1+ count)))))

(defun kl--file-bytes (file)
  (save-current-buffer
    (set-buffer (get-buffer-create " kl-dribble"))
    (set-buffer-multibyte nil)
    (erase-buffer)
    (let ((coding-system-for-read 'binary)) (insert-file-contents file))
    (buffer-string)))

(define-test dribble-file
  (let ((file (expand-file-name (make-temp-name "kl-dribble") temporary-file-directory)))
    (unwind-protect
        (progn
          ;; An existing file is replaced, not appended to.
          (write-region "old contents" nil file nil 'silent)
          (open-dribble-file file)
          (check (= (file-modes file) #o600))
          (setq unread-command-events (list ?a 'f1 (+ #x8000000 ?a) '(mouse-1 nil) (list "x") #x3042))
          (while unread-command-events (read-event))
          (let ((inhibit--record-char t)) (kl--read '(?z)))
          (open-dribble-file nil)
          (kl--read '(?n))
          (check (equal (kl--file-bytes file) "a<f1> 0x8000061<mouse-1> 0x3042"))
          (check-error file-error (open-dribble-file (expand-file-name "no-such-dir/d" file))))
      (open-dribble-file nil)
      (delete-file file))))

;;; keyboard_lossage_test.ol ends here
