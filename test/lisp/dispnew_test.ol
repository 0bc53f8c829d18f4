;;; dispnew_test.ol --- display primitives of a batch start: the change detector, waits, the cursor switch, the variables  -*- lexical-binding: t -*-

(defvar dispnew-test-state nil "A state vector of `frame-or-buffer-changed-p'.")

(defun dispnew-test-in (buffer function)
  "Call FUNCTION with BUFFER current."
  (save-current-buffer (set-buffer buffer) (funcall function)))

(define-test frame-or-buffer-changed-p-follows-each-change
  (setq dispnew-test-state nil)
  (let ((buf (get-buffer-create "dispnew-watched"))
        (hidden nil))
    (check (eq (frame-or-buffer-changed-p 'dispnew-test-state) t))
    (check-not (frame-or-buffer-changed-p 'dispnew-test-state))
    ;; Each row: what is done, and whether the detector must see it.
    (dolist (row (list (list (lambda () (setq hidden (get-buffer-create " dispnew-hidden"))) nil)
                       (list (lambda () (kill-buffer hidden)) nil)
                       (list (lambda () (dispnew-test-in buf (lambda () (setq buffer-read-only t)))) t)
                       (list (lambda () (dispnew-test-in buf (lambda () (setq buffer-read-only nil)))) t)
                       (list (lambda () (dispnew-test-in buf (lambda () (insert "x")))) t)
                       (list (lambda () (dispnew-test-in buf (lambda () (insert "y")))) nil)
                       (list (lambda () (dispnew-test-in buf (lambda () (set-buffer-modified-p nil)))) t)
                       (list (lambda () (modify-frame-parameters nil '((name . "dispnew-named")))) t)
                       (list (lambda () (modify-frame-parameters nil '((name . nil)))) t)
                       (list (lambda () (get-buffer-create "dispnew-second")) t)
                       (list (lambda () (kill-buffer "dispnew-second")) t)
                       (list (lambda () (kill-buffer buf)) t)
                       (list #'ignore nil)))
      (funcall (car row))
      (check (eq (frame-or-buffer-changed-p 'dispnew-test-state) (car (cdr row)))))))

(define-test frame-or-buffer-changed-p-state-vector
  (setq dispnew-test-state nil)
  (frame-or-buffer-changed-p 'dispnew-test-state)
  (let* ((v dispnew-test-state)
         (visible (let ((n 0))
                    (dolist (b (buffer-list) n)
                      (unless (eq (aref (buffer-name b) 0) ?\s) (setq n (1+ n))))))
         (used (+ 2 (* 3 visible))))
    ;; One frame and every buffer counted, space-named ones too, and twenty spare.
    (check (equal (length v) (+ 1 2 (* 3 (length (buffer-list))) 20)))
    (check (eq (aref v 0) (selected-frame)))
    (check (equal (aref v 1) (frame-parameter nil 'name)))
    (let ((b (aref v 2)))
      (check (bufferp b))
      (check (eq (aref v 3) (buffer-local-value 'buffer-read-only b)))
      (check (eq (aref v 4) (buffer-modified-p b))))
    (let ((i used) (rest t))
      (while (< i (length v))
        (unless (eq (aref v i) 'lambda) (setq rest nil))
        (setq i (1+ i)))
      (check rest)))
  ;; A vector far bigger than needed is replaced by one of the needed size;
  ;; one big enough is reused.
  (setq dispnew-test-state (make-vector 1000 nil))
  (check (eq (frame-or-buffer-changed-p 'dispnew-test-state) t))
  (check (< (length dispnew-test-state) 1000))
  (let ((kept (make-vector (+ (length dispnew-test-state) 5) nil)))
    (setq dispnew-test-state kept)
    (check (eq (frame-or-buffer-changed-p 'dispnew-test-state) t))
    (check (eq dispnew-test-state kept)))
  ;; A value that is no vector counts as changed; the internal state works alone.
  (setq dispnew-test-state 'not-a-vector)
  (check (eq (frame-or-buffer-changed-p 'dispnew-test-state) t))
  (check (vectorp dispnew-test-state))
  (frame-or-buffer-changed-p)
  (check-not (frame-or-buffer-changed-p))
  (check-error wrong-type-argument (frame-or-buffer-changed-p "dispnew-test-state")))

(define-test frame-or-buffer-changed-p-sees-the-last-buffer-go
  ;; A state that records one buffer more than there are, in the last
  ;; slots: a new buffer goes to the end of the list.
  (setq dispnew-test-state nil)
  (let ((last (get-buffer-create "dispnew-last")))
    (check (eq (car (nreverse (buffer-list))) last))
    (frame-or-buffer-changed-p 'dispnew-test-state)
    (let ((v (copy-sequence dispnew-test-state)))
      (kill-buffer last)
      (setq dispnew-test-state v)
      (check (eq (frame-or-buffer-changed-p 'dispnew-test-state) t)))))

(define-test sleep-for-waits-the-whole-time
  (dolist (row '((0) (-1) (0 0) (0 -5) (0.0)))
    (let ((start (float-time)))
      (check (null (apply #'sleep-for row)))
      (check (< (- (float-time) start) 0.5))))
  (let ((start (float-time)))
    (check (null (sleep-for 0 300)))
    (check (>= (- (float-time) start) 0.3)))
  (let ((start (float-time)))
    (check (null (sleep-for 0.1 150)))
    (check (>= (- (float-time) start) 0.25)))
  (check-error wrong-type-argument (sleep-for "1"))
  (check-error wrong-type-argument (sleep-for 1 1.5))
  (check-error wrong-type-argument (sleep-for 'a 1)))

(define-test cursor-switch-of-windows
  (load (concat harness-fixtures "window-helpers.ol") nil t)
  (let ((w (selected-window)))
    (check (eq (internal-show-cursor-p) t))
    (check (null (internal-show-cursor nil nil)))
    (check-not (internal-show-cursor-p w))
    (internal-show-cursor w 'yes)
    (check (eq (internal-show-cursor-p nil) t))
    ;; A dead window keeps its flag and may still be switched.
    (let ((other (window-test-split w 5 'below)))
      (internal-show-cursor other nil)
      (delete-window other)
      (check-not (window-live-p other))
      (check-not (internal-show-cursor-p other))
      (internal-show-cursor other t)
      (check (eq (internal-show-cursor-p other) t)))
    (check-error wrong-type-argument (internal-show-cursor 'no-window t))
    (check-error wrong-type-argument (internal-show-cursor-p 3))))

(define-test primitives-off-a-text-terminal
  (check-error error (open-termscript "/dev/null"))
  (check (equal (condition-case err (open-termscript nil) (error (cdr err)))
                '("Current frame is not on a tty device")))
  (check-error wrong-type-argument (send-string-to-terminal 'text))
  (check-error wrong-type-argument (send-string-to-terminal "x" 'no-terminal))
  (check (null (redraw-frame)))
  (check (null (redraw-display)))
  (check-error wrong-type-argument (redraw-frame 'no-frame))
  (check (null (display--update-for-mouse-movement 1 2)))
  (check-error wrong-type-argument (display--update-for-mouse-movement 1.0 2))
  (check-error wrong-type-argument (display--update-for-mouse-movement 1 nil)))

(define-test display-variables
  ;; Each row: a variable registered by the display and its value after a batch start.
  (dolist (row '((inverse-video nil) (visible-bell nil) (no-redraw-on-reenter nil)
                 (initial-window-system nil) (window-system nil) (cursor-in-echo-area nil)
                 (mouse-prefer-closest-glyph nil) (glyph-table nil) (standard-display-table nil)
                 (redisplay-dont-pause t) (x-show-tooltip-timeout 5) (tab-bar-position nil)))
    (check (special-variable-p (car row)))
    (check (equal (symbol-value (car row)) (car (cdr row)))))
  (check (integerp baud-rate))
  ;; The switches hold booleans, whatever they are given.
  (let ((visible-bell 'yes))
    (check (eq visible-bell t)))
  (check-error wrong-type-argument (setq baud-rate 'fast)))

;;; dispnew_test.ol ends here
