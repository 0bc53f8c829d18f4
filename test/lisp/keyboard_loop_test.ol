;;; keyboard_loop_test.ol --- recursive edits and the command loop driven by keys  -*- lexical-binding: t -*-

;; Keys are put in `unread-command-events' and read by a `recursive-edit',
;; whose last key leaves it; the commands are bound in a map that overrides
;; the others.  Errors escaping a command are collected instead of reported.

(defvar kl-log nil "What the commands and hooks saw, newest first.")
(defvar kl-errors nil "(DATA CONTEXT) of each error report, newest first.")
(defvar kl-map (make-sparse-keymap))

(defun kl-note (&rest items) (setq kl-log (cons items kl-log)))
(defun kl-report (data context _signal) (setq kl-errors (cons (list data context) kl-errors)))

(defun kl-a () (interactive) (kl-note 'a this-command real-this-command last-command last-command-event))
(defun kl-b () (interactive) (kl-note 'b this-command this-original-command))
(defun kl-fail () (interactive) (kl-note 'fail) (signal 'error '("Failing")))
(defun kl-depth () (interactive) (kl-note 'depth (recursion-depth)))
(defun kl-nest () (interactive) (kl-note 'nest (recursion-depth)) (recursive-edit))
(defun kl-to-top () (interactive) (kl-note 'top (recursion-depth)) (top-level))
(defun kl-buffer () (interactive) (kl-note 'buffer (current-buffer)))

(define-key kl-map [f1] 'kl-a)
(define-key kl-map [f2] 'kl-b)
(define-key kl-map [f3] 'kl-fail)
(define-key kl-map [f4] 'kl-depth)
(define-key kl-map [f5] 'kl-nest)
(define-key kl-map [f6] 'kl-to-top)
(define-key kl-map [f7] 'kl-buffer)
(define-key kl-map [f8] 'forward-char)
(define-key kl-map [f9] 'backward-char)
(define-key kl-map [f20] 'exit-recursive-edit)

(defun kl-loop (keys)
  "Run KEYS then f20 under a recursive edit; its value."
  (setq kl-log nil kl-errors nil)
  (let ((overriding-local-map kl-map)
        (command-error-function #'kl-report)
        (unread-command-events (append keys '(f20))))
    (recursive-edit)))

(defun kl-with-function (name fn thunk)
  "Call THUNK with NAME's function definition replaced by FN."
  (let ((old (symbol-function name)))
    (unwind-protect
        (progn (fset name fn) (funcall thunk))
      (fset name old))))

(define-test hooks-and-command-variables
  (let ((pre-command-hook (list (lambda () (kl-note 'pre this-command))))
        (post-command-hook (list (lambda () (kl-note 'post this-command)))))
    (setq this-command nil last-command nil)
    (check-not (kl-loop '(f1 f3 f1)))
    ;; The post hook of the failing command runs when the loop starts again,
    ;; and its command is the last command of the next one.
    (check (equal (reverse kl-log)
                  '((post nil) (pre kl-a) (a kl-a kl-a nil f1) (post kl-a)
                    (pre kl-fail) (fail) (post kl-fail)
                    (pre kl-a) (a kl-a kl-a kl-fail f1) (post kl-a)
                    (pre exit-recursive-edit))))
    (check (equal kl-errors '(((error "Failing") ""))))
    ;; The exit command left the loop by a throw: it is never the last command.
    (check (eq last-command 'kl-a))
    (check (eq real-last-command 'kl-a))
    (check (eq last-repeatable-command 'kl-a))))

(define-test remapping
  (let ((map (make-sparse-keymap)))
    (set-keymap-parent map kl-map)
    (define-key map [remap kl-a] 'kl-b)
    (setq kl-log nil)
    (let ((overriding-local-map map)
          (unread-command-events '(f1 f20)))
      (recursive-edit))
    (check (equal kl-log '((b kl-b kl-a))))))

(define-test unbound-keys
  ;; An unbound key calls `undefined' and closes no undo step; a command
  ;; that pre-command-hook puts in its place runs as any other.
  (let ((boundaries 0))
    (kl-with-function
     'undo-auto--add-boundary (lambda () (setq boundaries (1+ boundaries)))
     (lambda ()
       (kl-with-function
        'undefined (lambda () (kl-note 'undefined this-command))
        (lambda ()
          (kl-loop '(f1 f30 f1))
          (check (equal (mapcar #'car (reverse kl-log)) '(a undefined a)))
          ;; The exit key's command closes one too.
          (check (= boundaries 3))
          (setq boundaries 0)
          (let ((pre-command-hook (list (lambda () (if (null this-command) (setq this-command 'kl-depth))))))
            (kl-loop '(f30)))
          (check (equal kl-log '((depth 1))))
          (check (= boundaries 2))))))))

(define-test events-and-key-counts
  (let ((keys num-input-keys))
    (kl-loop '(f1 f2 f1))
    (check (= num-input-keys (+ keys 4)))
    (check (equal (nth 4 (car kl-log)) 'f1))
    (check (eq last-command-event 'f20))))

(define-test failing-post-command-function-removed
  (let* ((good (lambda () (kl-note 'good)))
         (post-command-hook (list (lambda () (signal 'error '("Bad hook"))) good)))
    (kl-loop '(f4 f4))
    (check (equal post-command-hook (list good)))
    ;; The hook also runs as the loop starts.
    (check (equal (mapcar #'car (reverse kl-log)) '(good depth good depth good)))))

(define-test mark-after-commands
  ;; Each row: transient-mark-mode before, whether the command asks for
  ;; deactivation, mark-active after, transient-mark-mode after, the hooks run.
  (let ((b (get-buffer-create " kl-mark")) (old (window-buffer)))
    (set-window-buffer (selected-window) b)
    (set-buffer b)
    (insert "some text")
    (dolist (row '((t t nil t (deactivate))
                   (t nil t t nil)
                   (t insert t t (activate))
                   (only nil t identity nil)
                   (identity nil t nil nil)))
      (let ((hooks nil))
        (let ((deactivate-mark-hook (list (lambda () (push 'deactivate hooks))))
              (activate-mark-hook (list (lambda () (push 'activate hooks))))
              (cmd (lambda () (interactive)
                     (cond ((eq (nth 1 row) t) (setq deactivate-mark t))
                           ((eq (nth 1 row) 'insert) (insert "x") (setq deactivate-mark nil))))))
          (setq transient-mark-mode (car row))
          (set-marker (mark-marker) 1)
          (setq mark-active t)
          (define-key kl-map [f10] cmd)
          (kl-loop '(f10))
          (check (equal (list (car row) (nth 1 row) mark-active transient-mark-mode hooks)
                        (list (car row) (nth 1 row) (nth 2 row) (nth 3 row) (nth 4 row)))))))
    (setq transient-mark-mode nil mark-active nil)
    (set-window-buffer (selected-window) old)
    (kill-buffer b)))

(define-test exits
  ;; Each row: what the command does, then what recursive-edit gives:
  ;; (value V) or (error SYMBOL DATA).
  (let ((called nil))
    (dolist (row (list (list (lambda () (throw 'exit nil)) '(value nil))
                       (list (lambda () (throw 'exit t)) '(error quit))
                       (list (lambda () (abort-recursive-edit)) '(error quit))
                       (list (lambda () (throw 'exit "Gone")) '(error error "Gone"))
                       (list (lambda () (throw 'exit (lambda () (setq called t)))) '(value nil))))
      (define-key kl-map [f10] (let ((f (car row))) (lambda () (interactive) (funcall f))))
      (check (equal (condition-case err (list 'value (kl-loop '(f10)))
                      (error (list 'error (car err) (cdr err)))
                      (quit (list 'error 'quit (cdr err))))
                    (if (eq (car (nth 1 row)) 'error)
                        (list 'error (nth 1 (nth 1 row)) (nthcdr 2 (nth 1 row)))
                      (nth 1 row)))))
    (check called)
    ;; At the top level there is nothing to leave.
    (check (= (recursion-depth) 0))
    (check-error user-error (exit-recursive-edit))
    (check-error user-error (abort-recursive-edit))
    (check (equal (condition-case err (exit-recursive-edit) (user-error (cdr err)))
                  '("No recursive edit is in progress")))))

(define-test recursion-depth-and-top-level
  (kl-loop '(f4 f5 f4 f20 f4))
  (check (equal (reverse kl-log) '((depth 1) (nest 1) (depth 2) (depth 1))))
  ;; A throw to top-level from two levels down ends both.
  (check-not (catch 'top-level (kl-loop '(f5 f6 f4))))
  (check (equal (reverse kl-log) '((nest 1) (top 2))))
  (check (= (recursion-depth) 0))
  (check-not (catch 'top-level (kl-loop '(f1))))
  (check (= (recursion-depth) 0)))

(define-test buffer-restored
  ;; Commands run in the selected window's buffer; the buffer current when
  ;; the recursive edit began is current again afterwards.
  (let ((b (get-buffer-create " kl-other")))
    (set-buffer b)
    (kl-loop '(f7))
    (check (eq (current-buffer) b))
    (check (equal kl-log (list (list 'buffer (window-buffer)))))
    (kill-buffer b)))

(define-test minibuffer-quit-keeps-the-loop
  ;; The default reporter shows a minibuffer quit and the loop goes on, even in batch.
  (define-key kl-map [f10] (lambda () (interactive) (signal 'minibuffer-quit nil)))
  (setq kl-log nil)
  (let ((overriding-local-map kl-map)
        (unread-command-events '(f10 f4 f20)))
    (recursive-edit))
  (check (equal kl-log '((depth 1))))
  (check-error wrong-type-argument (command-error-default-function '(minibuffer-quit) 'not-a-string nil)))

(defun kl-rerid (&rest args)
  "Run a batch rerid with ARGS: (STATUS OUTPUT)."
  (let ((b (get-buffer-create " kl-output")))
    (set-buffer b)
    (erase-buffer)
    (let ((status (apply #'call-process (expand-file-name invocation-name invocation-directory)
                         nil t nil "--batch" args)))
      (prog1 (list status (buffer-string)) (kill-buffer b)))))

(define-test batch-reports
  ;; Each row: a form run by a batch rerid, its exit status and a text its output holds.
  (dolist (row '(("(command-error-default-function '(error \"Boom\") \"Ctx: \" nil)" 255 "Ctx: Boom")
                 ("(let ((unread-command-events '(f30))
                         (overriding-local-map (make-sparse-keymap)))
                     (define-key overriding-local-map [f30] (lambda () (interactive) (signal 'error (list \"Boom in loop\"))))
                     (recursive-edit))"
                  255 "Boom in loop")))
    (let ((result (kl-rerid "--eval" (car row))))
      (check (equal (list (car row) (car result)) (list (car row) (nth 1 row))))
      (check (string-match (regexp-quote (nth 2 row)) (nth 1 result))))))

(define-test point-adjustment
  ;; "abcdefghij" with d..f (4..7) invisible.  Each row: the invisibility
  ;; spec, point before, the keys, point after.
  (let ((b (get-buffer-create " kl-points")) (old (window-buffer)))
    (set-window-buffer (selected-window) b)
    (set-buffer b)
    (insert "abcdefghij")
    (put-text-property 4 7 'invisible 'kl)
    (define-key kl-map [f10] (lambda () (interactive) (goto-char 5)))
    (define-key kl-map [f11] (lambda () (interactive) (goto-char 6) (setq disable-point-adjustment t)))
    (define-key kl-map [f12] (lambda () (interactive)
                               (save-excursion (goto-char 1) (insert "x"))
                               (forward-char 1)))
    (define-key kl-map [f13] (lambda () (interactive)))
    (dolist (row '((t 4 (f8) 8)               ; skipped as if absent
                   (t 7 (f9) 3)
                   (((kl . t)) 4 (f8) 7)      ; an ellipsis stops at the far edge
                   (((kl . t)) 7 (f9) 4)
                   (t 2 (f10) 4)              ; from outside: back to the edge it came from
                   (t 9 (f10) 4)              ; and off an edge text typed there would hide
                   (t 4 (f8 f8) 9)
                   (t 4 (f11) 6)              ; disable-point-adjustment
                   (t 5 (f13) 5)              ; point left where it was
                   (t 4 (f12) 5)              ; a change: only to the edge
                   ((other) 4 (f8) 5)))       ; not invisible under this spec
      (setq buffer-invisibility-spec (car row))
      (goto-char (nth 1 row))
      (kl-loop (nth 2 row))
      (check (equal (list row (point)) (list row (nth 3 row))))
      (if (eq (car (nth 2 row)) 'f12)
          (progn (goto-char 1) (delete-char 1))))
    (setq buffer-invisibility-spec t)
    (goto-char 4)
    (let ((global-disable-point-adjustment t))
      (kl-loop '(f8)))
    (check (= (point) 5))
    ;; An overlay with an after-string shows where its text is hidden.
    (remove-text-properties 1 11 '(invisible nil))
    (let ((o (make-overlay 4 7)))
      (overlay-put o 'invisible t)
      (overlay-put o 'after-string "...")
      (goto-char 4)
      (kl-loop '(f8))
      (check (= (point) 7))
      (delete-overlay o))
    ;; An empty display string at point: backwards lands before it, forwards after it.
    (put-text-property 5 6 'display "")
    (dolist (row '((6 (f9) 4) (4 (f8) 6)))
      (goto-char (car row))
      (kl-loop (nth 1 row))
      (check (equal (list row (point)) (list row (nth 2 row)))))
    (set-window-buffer (selected-window) old)
    (kill-buffer b)))


(define-test shift-selection
  ;; Each row: shift-translated, transient-mark-mode and mark-active before;
  ;; transient-mark-mode and mark-active after.
  (let ((b (get-buffer-create " kl-shift")))
    (set-buffer b)
    (insert "abcdef")
    (dolist (row '((t nil nil (only) t)
                   (t (only) t (only) t)
                   (nil (only . t) t t nil)
                   (nil t t t t)))
      (goto-char 3)
      (set-marker (mark-marker) 1)
      (setq transient-mark-mode (nth 1 row) mark-active (nth 2 row))
      (let ((this-command-keys-shift-translated (car row)))
        (handle-shift-selection))
      (check (equal (list row transient-mark-mode mark-active) (list row (nth 3 row) (nth 4 row)))))
    ;; A new temporary region starts at point.
    (setq transient-mark-mode nil mark-active nil)
    (let ((this-command-keys-shift-translated t))
      (handle-shift-selection))
    (check (= (marker-position (mark-marker)) 3))
    (setq transient-mark-mode nil mark-active nil)
    (kill-buffer b)))

;;; keyboard_loop_test.ol ends here
