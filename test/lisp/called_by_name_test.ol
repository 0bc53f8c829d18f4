;;; called_by_name_test.ol --- every Lisp function and variable the native code calls or reads by name  -*- lexical-binding: t -*-

;; One row per name: a behaviour the native caller relies on, checked as
;; that caller would see it.  A row is (NAME . THUNK); THUNK gives non-nil
;; when the behaviour holds.  Rows are grouped by the calling subsystem.

(load (concat harness-fixtures "called-by-name-helpers.ol") nil t)

(define-test command-loop-names
  (cbn--table
   (list
    (cons 'command-execute (lambda () (let ((prefix-arg nil)) (command-execute (lambda () (interactive) 'ran)) t)))
    (cons 'undefined (lambda () (let ((inhibit-message t)) (call-interactively 'undefined) t)))
    (cons 'undo-auto--add-boundary
          (lambda () (let ((b (cbn-buffer-with "")))
                       (save-current-buffer
                         (set-buffer b)
                         (setq buffer-undo-list nil)
                         (insert "x")
                         (undo-auto--add-boundary)
                         (null (car buffer-undo-list))))))
    (cons 'undo-auto--undoable-change
          (lambda () (let ((undo-auto--undoably-changed-buffers nil))
                       (undo-auto--undoable-change)
                       (memq (current-buffer) undo-auto--undoably-changed-buffers))))
    (cons 'undo-auto-amalgamate (lambda () (progn (undo-auto-amalgamate) undo-auto--this-command-amalgamating)))
    ;; An error no handler catches in batch mode reaches it: the report
    ;; and the backtrace go to standard error.
    (cons 'debug-early--handler
          (lambda () (let ((out (cbn-buffer-with "")))
                       (call-process (expand-file-name invocation-name invocation-directory) nil out nil
                                     "-Q" "--batch" "--eval" "(car 'not-a-list)")
                       (save-current-buffer
                         (set-buffer out)
                         (and (string-search "Error: wrong-type-argument (listp not-a-list)" (buffer-string))
                              (string-search "(car 'not-a-list)" (buffer-string)))))))
    (cons 'debug-early--muted
          (lambda () (let ((message-log-max t))
                       (debug-early--muted '(error "muted-marker"))
                       (save-current-buffer (set-buffer "*Messages*")
                                            (string-search "muted-marker" (buffer-string))))))
    (cons 'help-form-show
          (lambda () (let ((help-form "the help text"))
                       (help-form-show)
                       (equal (save-current-buffer (set-buffer " *Char Help*") (buffer-string)) "the help text"))))
    (cons 'internal-echo-keystrokes-prefix (lambda () (null (internal-echo-keystrokes-prefix))))
    (cons 'help--append-keystrokes-help
          (lambda () (let ((help-char ?\C-h))
                       (string-search "help)" (help--append-keystrokes-help "C-x-")))))
    (cons 'timer-event-handler
          (lambda () (let* ((ran nil) (timer (run-at-time 100 nil (lambda () (setq ran t)))))
                       (timer-event-handler timer)
                       (and ran (not (memq timer timer-list))))))
    (cons 'internal-timer-start-idle
          (lambda () (let* ((timer (make-vector 10 nil)) (timer-idle-list (list timer)))
                       (aset timer 0 t)
                       (internal-timer-start-idle)
                       (null (aref timer 0)))))
    (cons 'run-at-time (lambda () (let ((timer (run-at-time 1000 nil #'ignore)))
                                    (prog1 (memq timer timer-list) (cancel-timer timer)))))
    (cons 'cancel-timer (lambda () (let ((timer (run-at-time 1000 nil #'ignore)))
                                     (cancel-timer timer)
                                     (not (memq timer timer-list)))))
    (cons 'mouse-fixup-help-message (lambda () (equal (mouse-fixup-help-message "tip") "tip")))
    (cons 'substitute-command-keys
          (lambda () (equal (substitute-command-keys "\\[save-buffer] saves") "C-x C-s saves")))
    (cons 'thread-handle-event
          (lambda () (equal (condition-case err (thread-handle-event '(thread-event nil error ("from a thread")))
                              (error err))
                            '(error "from a thread"))))
    (cons 'handle-focus-in (lambda () (commandp 'handle-focus-in)))
    (cons 'handle-focus-out (lambda () (null (handle-focus-out '(focus-out nil)))))
    (cons 'handle-move-frame (lambda () (null (handle-move-frame '(move-frame nil)))))
    (cons 'ignore (lambda () (and (null (ignore 1 2)) (commandp 'ignore))))
    (cons 'vendor-specific-keysyms (lambda () (null (vendor-specific-keysyms "Some Vendor"))))
    (cons 'push-mark (lambda () (let ((b (cbn-buffer-with "abcdef")))
                                  (save-current-buffer
                                    (set-buffer b)
                                    (push-mark 3 t)
                                    (= (marker-position (mark-marker)) 3)))))
    (cons 'delayed-warnings-hook
          (lambda () (let ((delayed-warnings-list '((test "a delayed warning"))) (noninteractive t)
                           (external-debugging-output #'ignore))
                       (run-hooks 'delayed-warnings-hook)
                       (null delayed-warnings-list))))
    (cons 'interactive-p
          (lambda () (and (call-interactively (lambda () (interactive) (interactive-p)))
                          (not (funcall (lambda () (interactive-p))))))))))

(define-test minibuffer-and-argument-names
  (cbn--table
   (list
    (cons 'add-to-history
          (lambda () (let ((cbn-history '("a")))
                       (add-to-history 'cbn-history "b")
                       (equal cbn-history '("b" "a")))))
    (cons 'activate-input-method
          (lambda () (let ((b (cbn-buffer-with "")))
                       (save-current-buffer
                         (set-buffer b)
                         (activate-input-method nil)
                         (and (null current-input-method)
                              (condition-case nil (progn (activate-input-method "no-such-method") nil)
                                (error t)))))))
    (cons 'minibuffer-mode
          (lambda () (let ((b (cbn-buffer-with "")))
                       (save-current-buffer (set-buffer b) (minibuffer-mode) (eq major-mode 'minibuffer-mode)))))
    (cons 'minibuffer-inactive-mode
          (lambda () (let ((b (cbn-buffer-with "")))
                       (save-current-buffer (set-buffer b) (minibuffer-inactive-mode)
                                            (eq major-mode 'minibuffer-inactive-mode)))))
    (cons 'minibuffer-quit-recursive-edit
          (lambda () (functionp (catch 'exit (minibuffer-quit-recursive-edit 2)))))
    (cons 'push-window-buffer-onto-prev
          (lambda () (progn (push-window-buffer-onto-prev)
                            (eq (car (car (window-prev-buffers))) (window-buffer)))))
    (cons 'select-frame-set-input-focus
          (lambda () (progn (select-frame-set-input-focus (selected-frame)) t)))
    (cons 'format-prompt (lambda () (equal (format-prompt "Name" "x") "Name (default x): ")))
    (cons 'completing-read-function (lambda () (functionp completing-read-function)))
    (cons 'read-file-name
          (lambda () (let ((completing-read-function (lambda (&rest _) "/tmp/some-file")))
                       (equal (read-file-name "File: ") "/tmp/some-file"))))
    (cons 'read-number
          (lambda () (let ((answers '("nine" "9")))
                       (cbn--with-answers answers (lambda () (equal (read-number "N: ") 9))))))
    (cons 'read-minibuffer
          (lambda () (cbn--with-answers '("(a . b)") (lambda () (equal (read-minibuffer "Sexp: ") '(a . b))))))
    (cons 'eval-minibuffer
          (lambda () (cbn--with-answers '("(+ 2 3)") (lambda () (equal (eval-minibuffer "Eval: ") 5)))))
    (cons 'read-signal-name
          (lambda () (let ((completing-read-function (lambda (&rest _) "15")))
                       (equal (read-signal-name) 15))))
    (cons 'custom-variable-p (lambda () (and (custom-variable-p 'fill-column) (not (custom-variable-p 'no-such-var)))))
    (cons 'goto-char--read-natnum-interactive
          (lambda () (let ((current-prefix-arg 7)) (equal (goto-char--read-natnum-interactive "Go: ") '(7)))))
    (cons 'set-frame-property--interactive
          (lambda () (let ((current-prefix-arg 30))
                       (equal (set-frame-property--interactive "Frame width: " 80) (list (selected-frame) 30)))))
    (cons 'read-char-by-name
          (lambda () (cbn--with-answers '("LATIN SMALL LETTER A") (lambda () (eq (read-char-by-name "Char: ") ?a))))))))

(defun cbn--with-answers (answers thunk)
  "Call THUNK with `read-from-minibuffer' giving ANSWERS in turn."
  (let ((shipped (symbol-function 'read-from-minibuffer)))
    (fset 'read-from-minibuffer
          (lambda (_prompt &optional _initial _keymap read &rest _)
            (let ((answer (car answers)))
              (setq answers (cdr answers))
              (if read (car (read-from-string answer)) answer))))
    (unwind-protect
        (let ((inhibit-message t) (message-log-max nil)) (funcall thunk))
      (fset 'read-from-minibuffer shipped))))

(define-test file-and-lock-names
  (unwind-protect (cbn--file-rows)
    (delete-directory cbn-dir t)))

(defun cbn--file-rows ()
  (cbn--table
   (list
    (cons 'substitute-env-in-file-name
          (lambda () (let ((process-environment (cons "CBN_DIR=/there" process-environment)))
                       (and (equal (substitute-in-file-name "$CBN_DIR/x") "/there/x")
                            (equal (substitute-in-file-name "${CBN_DIR}/y$$") "/there/y$")
                            (equal (substitute-in-file-name "/a/$CBN_UNSET_NAME/b") "/a/$CBN_UNSET_NAME/b")))))
    (cons 'y-or-n-p (lambda () (cbn--with-keys '(?y) (eq (let ((inhibit-message t)) (y-or-n-p "Q?")) t))))
    (cons 'format-decode (lambda () (= (format-decode nil 12) 12)))
    (cons 'format-annotate-function (lambda () (null (format-annotate-function nil 1 2 nil 0))))
    (cons 'after-insert-file-set-coding
          (lambda () (let ((b (cbn-buffer-with "")) (last-coding-system-used 'iso-latin-1-unix))
                       (save-current-buffer
                         (set-buffer b)
                         (after-insert-file-set-coding 5 t)
                         (eq buffer-file-coding-system 'iso-latin-1-unix)))))
    (cons 'after-insert-file-set-buffer-file-coding-system
          (lambda () (let ((b (cbn-buffer-with "")) (last-coding-system-used 'utf-8-dos))
                       (save-current-buffer
                         (set-buffer b)
                         (after-insert-file-set-buffer-file-coding-system 5)
                         (eq buffer-file-coding-system 'utf-8-dos)))))
    (cons 'get-buffer-window-list
          (lambda () (equal (get-buffer-window-list (window-buffer) nil t) (list (selected-window)))))
    (cons 'display-warning
          (lambda () (let ((noninteractive nil) (inhibit-message t))
                       (display-warning 'auto-save "Auto-saving x: disk full" :error)
                       (save-current-buffer
                         (set-buffer "*Warnings*")
                         (string-search "Error (auto-save): Auto-saving x: disk full" (buffer-string))))))
    (cons 'ask-user-about-lock
          (lambda () (cbn--with-answers '("x" "p") (lambda () (null (ask-user-about-lock "/f" "someone"))))))
    (cons 'userlock--ask-user-about-supersession-threat
          (lambda () (cbn--with-keys '(?n)
                       (eq (car (condition-case err
                                    (let ((inhibit-message t)) (userlock--ask-user-about-supersession-threat "/f"))
                                  (file-supersession err)))
                           'file-supersession))))
    (cons 'userlock--handle-unlock-error
          (lambda () (let ((inhibit-message t) (message-log-max t))
                       (userlock--handle-unlock-error '(file-error "Unlocking file" "Permission denied" "/d/f"))
                       (save-current-buffer
                         (set-buffer "*Messages*")
                         (string-search "Unlocking file: Permission denied, /d/f" (buffer-string))))))
    (cons 'string-replace (lambda () (equal (string-replace "@" "-" "user@host@x") "user-host-x")))
    (cons 'make-lock-file-name (lambda () (equal (make-lock-file-name "/d/f.txt") "/d/.#f.txt")))
    (cons 'make-auto-save-file-name
          (lambda () (let ((b (cbn-buffer-with "")))
                       (save-current-buffer
                         (set-buffer b)
                         (setq buffer-file-name "/d/f.txt")
                         (prog1 (equal (make-auto-save-file-name) "/d/#f.txt#")
                           (setq buffer-file-name nil))))))
    (cons 'make-directory
          (lambda () (let ((dir (cbn-file "made/deep/")))
                       (make-directory dir t)
                       (file-directory-p dir))))
    (cons 'delete-file (lambda () (let ((f (cbn-file "gone" "x"))) (delete-file f) (not (file-exists-p f)))))
    (cons 'delete-directory
          (lambda () (let ((dir (cbn-file "tree/")))
                       (make-directory (expand-file-name "sub" dir) t)
                       (delete-directory dir t)
                       (not (file-exists-p dir)))))
    (cons 'copy-directory
          (lambda () (let ((from (cbn-file "from/")) (to (cbn-file "to/")))
                       (make-directory from t)
                       (cbn-file "from/a" "A")
                       (copy-directory from to nil nil t)
                       (file-exists-p (expand-file-name "a" to)))))
    (cons 'file-remote-p (lambda () (null (file-remote-p "/tmp/x"))))
    (cons 'do-after-load-evaluation
          (lambda () (let* ((ran nil) (after-load-alist (list (list "cbn-loaded\\.ol\\'" (lambda () (setq ran t))))))
                       (do-after-load-evaluation "/x/cbn-loaded.ol")
                       ran)))
    (cons 'delete-auto-save-file-if-necessary
          (lambda () (let ((b (cbn-buffer-with "")) (auto (cbn-file "#as#" "saved")))
                       (save-current-buffer
                         (set-buffer b)
                         (setq buffer-auto-save-file-name auto)
                         (delete-auto-save-file-if-necessary t)
                         (setq buffer-auto-save-file-name nil)
                         (not (file-exists-p auto))))))
    (cons 'rename-auto-save-file
          (lambda () (let ((b (cbn-buffer-with "")))
                       (save-current-buffer
                         (set-buffer b)
                         (setq default-directory cbn-dir)
                         (setq buffer-auto-save-file-name (cbn-file "#old#"))
                         (rename-buffer "cbn-renamed" t)
                         (prog1 (equal buffer-auto-save-file-name (cbn-file "#cbn-renamed#"))
                           (setq buffer-auto-save-file-name nil)))))))))

(define-test buffer-names
  (cbn--table
   (list
    (cons 'kill-buffer--possibly-save
          (lambda () (let ((b (cbn-buffer-with "")) (shipped (symbol-function 'yes-or-no-p)) (asked nil))
                       (fset 'yes-or-no-p (lambda (prompt) (setq asked prompt) nil))
                       (unwind-protect
                           (and (null (kill-buffer--possibly-save b))
                                (string-search (buffer-name b) asked))
                         (fset 'yes-or-no-p shipped)))))
    (cons 'get-scratch-buffer-create (lambda () (buffer-live-p (get-scratch-buffer-create))))
    (cons 'initial-major-mode (lambda () (functionp initial-major-mode)))
    (cons 'uniquify--rename-buffer-advice (lambda () (null (uniquify--rename-buffer-advice "x" nil))))
    (cons 'replace-buffer-in-windows
          (lambda () (let ((b (cbn-buffer-with "")) (w (selected-window)) (old (window-buffer)))
                       (set-window-buffer w b)
                       (replace-buffer-in-windows b)
                       (prog1 (not (eq (window-buffer w) b)) (set-window-buffer w old)))))
    (cons 'messages-buffer-mode
          (lambda () (let ((b (cbn-buffer-with "")))
                       (save-current-buffer
                         (set-buffer b)
                         (messages-buffer-mode)
                         (cbn--log-line b)
                         ;; "%%%%" shows as "%%": read-only, and not changed.
                         (and buffer-read-only (equal mode-line-modified '("%%%%")))))))
    (cons 'fundamental-mode (lambda () (let ((b (cbn-buffer-with "")))
                                         (save-current-buffer (set-buffer b) (fundamental-mode) (eq major-mode 'fundamental-mode)))))
    (cons 'syntax-ppss (lambda () (let ((b (cbn-buffer-with "(a (b")))
                                    (save-current-buffer (set-buffer b) (= (car (syntax-ppss (point-max))) 2)))))
    (cons 'internal--syntax-propertize
          (lambda () (let ((syntax-propertize--done 0)) (internal--syntax-propertize 10) (= syntax-propertize--done 10))))
    (cons 'expand-abbrev (lambda () (null (expand-abbrev))))
    (cons 'internal-auto-fill (lambda () (let ((auto-fill-function (lambda () 'filled))) (eq (internal-auto-fill) 'filled))))
    (cons 'kill-forward-chars
          (lambda () (let ((b (cbn-buffer-with "abc")) (kill-ring nil))
                       (save-current-buffer (set-buffer b) (goto-char 1) (kill-forward-chars 2)
                                            (and (equal (buffer-string) "c") (equal (car kill-ring) "ab"))))))
    (cons 'kill-buffer-hook (lambda () (boundp 'kill-buffer-hook)))
    (cons 'temp-buffer-setup-hook (lambda () (boundp 'temp-buffer-setup-hook)))
    (cons 'temp-buffer-show-hook (lambda () (boundp 'temp-buffer-show-hook))))))

(defun cbn--log-line (buffer)
  "Put a line in BUFFER as the message log does, past its read-only state."
  (save-current-buffer
    (set-buffer buffer)
    (let ((inhibit-read-only t)) (insert "logged\n"))))

(define-test window-and-frame-names
  (cbn--table
   (list
    (cons 'record-window-buffer
          (lambda () (progn (record-window-buffer) (eq (car (car (window-prev-buffers))) (window-buffer)))))
    (cons 'display-buffer (lambda () (windowp (display-buffer (window-buffer)))))
    (cons 'get-mru-window (lambda () (eq (get-mru-window) (selected-window))))
    (cons 'window-deletable-p (lambda () (null (window-deletable-p (selected-window)))))
    (cons 'delete-window
          (lambda () (equal (condition-case err (delete-window (selected-window)) (error (car (cdr err))))
                            "Attempt to delete minibuffer or sole ordinary window")))
    (cons 'frame-windows-min-size (lambda () (> (frame-windows-min-size) 0)))
    (cons 'window--pixel-to-total (lambda () (progn (window--pixel-to-total) t)))
    (cons 'window--resize-root-window
          (lambda () (progn (window--resize-root-window (frame-root-window) 0 nil nil nil) t)))
    (cons 'window--resize-root-window-vertically
          (lambda () (= (window--resize-root-window-vertically (frame-root-window) 0 nil) 0)))
    (cons 'window--resize-mini-frame (lambda () (functionp 'window--resize-mini-frame)))
    (cons 'frame-monitor-attributes (lambda () (null (frame-monitor-attributes))))
    (cons 'frame-edges (lambda () (null (frame-edges))))
    (cons 'window-edges
          (lambda () (let ((edges (window-edges nil t nil t)))
                       (and (= (length edges) 4) (= (nth 0 edges) 0) (> (nth 2 edges) (nth 0 edges))))))
    (cons 'frame-height (lambda () (= (frame-height) (frame-text-lines))))
    (cons 'frame-width (lambda () (= (frame-width) (frame-text-cols))))
    (cons 'make-initial-minibuffer-frame
          (lambda () (condition-case nil (progn (make-initial-minibuffer-frame ":no-such-display") nil)
                       (error t))))
    (cons 'face-set-after-frame-default
          (lambda () (progn (face-set-after-frame-default (selected-frame))
                            (eq (face-attribute 'mode-line :inverse-video) t)))))))

(define-test display-names
  (cbn--table
   (list
    (cons 'tty-color-desc (lambda () (null (tty-color-desc "red" (selected-frame)))))
    (cons 'tty-color-standard-values (lambda () (equal (tty-color-standard-values "#ff0000") '(65535 0 0))))
    (cons 'tty-color-by-index (lambda () (null (tty-color-by-index 1 (selected-frame)))))
    (cons 'tty-color-alist (lambda () (null (tty-color-alist (selected-frame)))))
    (cons 'tty-defined-color-alist (lambda () (listp tty-defined-color-alist)))
    (cons 'tty-set-up-initial-frame-faces (lambda () (progn (tty-set-up-initial-frame-faces) t)))
    (cons 'frame-set-background-mode (lambda () (null (frame-set-background-mode (selected-frame)))))
    (cons 'gs-load-image (lambda () (= (cdr (func-arity 'gs-load-image)) 6)))
    (cons 'auto-composition-function
          (lambda () (let ((b (cbn-buffer-with "xe\u0301y")) (old (window-buffer)))
                       (set-window-buffer nil b)
                       (prog1 (save-current-buffer
                                (set-buffer b)
                                (equal (list (car (find-composition-internal 3 nil nil nil))
                                             (nth 1 (find-composition-internal 3 nil nil nil)))
                                       '(2 4)))
                         (set-window-buffer nil old)))))
    (cons 'composition-function-table (lambda () (vectorp (car (aref composition-function-table #x301)))))
    (cons 'char-code-property-alist (lambda () (assq 'bidi-class char-code-property-alist)))
    (cons 'unicode-category-table (lambda () (char-table-p unicode-category-table)))
    (cons 'font-encoding-alist (lambda () (assoc "iso10646-1$" font-encoding-alist))))))

(define-test exit-and-session-names
  (cbn--table
   (list
    (cons 'run-hook-query-error-with-timeout
          (lambda () (let* ((ran nil)
                            (cbn-hook (list (lambda () (signal 'error '("hook failed"))) (lambda () (setq ran t)))))
                       (cbn--with-keys '(?y)
                         (let ((inhibit-message t)) (run-hook-query-error-with-timeout 'cbn-hook)))
                       ran)))
    (cons 'rerid-session-save (lambda () (null (rerid-session-save))))
    (cons 'after-pdump-load-hook (lambda () (boundp 'after-pdump-load-hook)))
    (cons 'user-init-file (lambda () (boundp 'user-init-file))))))

;; The selection, region, key and menu names the companion change defines.
(define-test selection-key-and-menu-names
  (cbn--table
   (list
    (cons 'gui-set-selection (lambda () (functionp 'gui-set-selection)))
    (cons 'region-extract-function
          (lambda () (let ((b (cbn-buffer-with "abcdef")))
                       (save-current-buffer
                         (set-buffer b)
                         (set-marker (mark-marker) 2)
                         (goto-char 4)
                         (equal (funcall region-extract-function nil) "bc")))))
    (cons 'deactivate-mark
          (lambda () (let ((b (cbn-buffer-with "ab")))
                       (save-current-buffer (set-buffer b) (setq mark-active t) (deactivate-mark t) (null mark-active)))))
    (cons 'handle-shift-selection
          (lambda () (let ((b (cbn-buffer-with "abc")) (this-command-keys-shift-translated t)
                           (shift-select-mode t) (transient-mark-mode t))
                       (save-current-buffer (set-buffer b) (handle-shift-selection) mark-active))))
    (cons 'handle-switch-frame (lambda () (commandp 'handle-switch-frame)))
    (cons 'tty-menu-navigation-map
          (lambda () (let ((ok (keymapp tty-menu-navigation-map)))
                       (dolist (command '(tty-menu-exit tty-menu-mouse-movement tty-menu-next-menu tty-menu-prev-menu
                                          tty-menu-next-item tty-menu-prev-item tty-menu-select tty-menu-ignore))
                         (setq ok (and ok (where-is-internal command tty-menu-navigation-map) (commandp command))))
                       ok)))
    (cons 'tty-menu-enabled-face (lambda () (internal-lisp-face-p 'tty-menu-enabled-face)))
    (cons 'tty-menu-disabled-face (lambda () (internal-lisp-face-p 'tty-menu-disabled-face)))
    (cons 'tty-menu-selected-face (lambda () (internal-lisp-face-p 'tty-menu-selected-face))))))

;;; called_by_name_test.ol ends here
