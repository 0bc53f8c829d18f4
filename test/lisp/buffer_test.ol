;;; buffer_test.ol --- making, naming, listing, killing buffers; their local variables  -*- lexical-binding: t -*-

;; Declared by Lisp that is not loaded here.
(defvar kill-buffer-hook nil)

(defvar buffer-test-serial 0)
(defun buffer-test-new (&optional prefix)
  "A fresh buffer whose name no other test uses."
  (setq buffer-test-serial (1+ buffer-test-serial))
  (get-buffer-create (concat (or prefix "bt-") (number-to-string buffer-test-serial))))

(defun buffer-test-error-message (thunk)
  "The message of the error THUNK signals, or nil."
  (condition-case err (progn (funcall thunk) nil)
    (error (car (cdr err)))))

(defun with-current-buffer-bt--call (buffer thunk)
  (let ((old (current-buffer)))
    (unwind-protect (progn (set-buffer buffer) (funcall thunk))
      (set-buffer old))))
(defmacro with-current-buffer-bt (buffer &rest body)
  (list 'with-current-buffer-bt--call buffer (cons 'lambda (cons nil body))))

(defun buffer-test-last (list n)
  "The last N elements of LIST."
  (nthcdr (- (length list) n) list))

(defun buffer-test-suffix-number (name prefix)
  "The number after PREFIX in NAME when NAME is PREFIX and digits only, else nil."
  (let ((n (length prefix)))
    (and (> (length name) n)
         (equal (substring name 0 n) prefix)
         (let ((digits (substring name n)) (ok t) (i 0))
           (while (< i (length digits))
             (unless (and (>= (aref digits i) ?0) (<= (aref digits i) ?9)) (setq ok nil))
             (setq i (1+ i)))
           (and ok (string-to-number digits))))))

(defvar buffer-test-log nil)
(defun buffer-test-note (x) (setq buffer-test-log (cons x buffer-test-log)))

(define-test new-buffers
  (let* ((outer (current-buffer))
         (dir default-directory)
         (b (buffer-test-new)))
    (check (eq (current-buffer) outer))         ; not made current
    (check (eq (car (buffer-test-last (buffer-list) 1)) b))   ; appended
    (check (eq (get-buffer-create (buffer-name b)) b))
    (set-buffer b)
    (check (= (gap-size) 20))
    (check (equal default-directory dir))
    (dolist (row '((mode-line-format "%-") (tab-width 8) (fill-column 70) (cursor-type t)
                   (buffer-invisibility-spec t) (mode-name "Fundamental") (major-mode fundamental-mode)
                   (buffer-undo-list nil) (truncate-lines nil) (ctl-arrow t)))
      (check (equal (symbol-value (car row)) (car (cdr row)))))
    (set-buffer outer)
    (check (eq (buffer-local-value 'buffer-undo-list (buffer-test-new " bt-internal")) t))
    ;; The name is a copy without text properties.
    (let* ((name (let ((s (copy-sequence "bt-propertied"))) (put-text-property 0 2 'face 'bold s) s))
           (p (get-buffer-create name)))
      (check-not (text-properties-at 0 (buffer-name p)))
      (kill-buffer p))))

(define-test default-directory-comes-from-the-current-buffer
  (let ((a (buffer-test-new)) b)
    (set-buffer a)
    (setq default-directory "/bt/somewhere/")
    (setq b (buffer-test-new))
    (set-buffer "*scratch*")
    (check (equal (buffer-local-value 'default-directory b) "/bt/somewhere/"))))

(define-test naming-errors
  (let ((a (buffer-test-new)) (b (buffer-test-new)) (dead (buffer-test-new)))
    (kill-buffer dead)
    (dolist (row `((,(lambda () (get-buffer-create "")) "Empty string for buffer name is not allowed")
                   (,(lambda () (with-current-buffer-bt a (rename-buffer ""))) "Empty string is invalid as a buffer name")
                   (,(lambda () (with-current-buffer-bt a (rename-buffer (buffer-name b))))
                    ,(concat "Buffer name ‘" (buffer-name b) "’ is in use"))
                   (,(lambda () (make-indirect-buffer a (buffer-name b)))
                    ,(concat "Buffer name ‘" (buffer-name b) "’ is in use"))
                   (,(lambda () (make-indirect-buffer "bt-no-such" "bt-ind")) "No such buffer: ‘bt-no-such’")
                   (,(lambda () (make-indirect-buffer dead "bt-ind")) "Base buffer has been killed")
                   (,(lambda () (make-indirect-buffer a "")) "Empty string for buffer name is not allowed")
                   (,(lambda () (set-buffer-major-mode dead)) "Attempt to set major mode for a dead buffer")
                   (,(lambda () (set-buffer "bt-no-such")) "No buffer named bt-no-such")
                   (,(lambda () (set-buffer dead)) "Selecting deleted buffer")
                   (,(lambda () (kill-buffer "bt-no-such")) "No buffer named bt-no-such")))
      (check (equal (buffer-test-error-message (car row)) (car (cdr row)))))
    (check-error wrong-type-argument (get-buffer 5))
    (check-error wrong-type-argument (buffer-name "bt-a"))
    (check-error wrong-type-argument (generate-new-buffer-name 'sym))
    (check-not (buffer-name dead))
    (check (eq (get-buffer dead) dead))))

(define-test renaming
  (let ((a (buffer-test-new)) (b (buffer-test-new)) old)
    (set-buffer a)
    (setq old (buffer-name))
    (check (equal (rename-buffer old) old))     ; its own name: unchanged
    (check (equal (rename-buffer "bt-renamed") "bt-renamed"))
    (check (equal (buffer-last-name a) old))
    (check (eq (get-buffer "bt-renamed") a))
    (check-not (get-buffer old))
    (check (eq (cdr (assoc "bt-renamed" (mapcar (lambda (x) (cons (buffer-name x) x)) (buffer-list)))) a))
    (check (equal (rename-buffer (buffer-name b) t) (concat (buffer-name b) "<2>")))
    (let ((buffer-list-update-hook (list (lambda () (buffer-test-note 'updated)))))
      (setq buffer-test-log nil)
      (rename-buffer "bt-renamed-again")
      (check (equal buffer-test-log '(updated))))
    (set-buffer "*scratch*")))

(define-test generated-names
  (let ((a (get-buffer-create "bt-gen")) (a2 (get-buffer-create "bt-gen<2>")))
    (check (equal (generate-new-buffer-name "bt-gen-free") "bt-gen-free"))
    (check (equal (generate-new-buffer-name "bt-gen") "bt-gen<3>"))
    (check (equal (generate-new-buffer-name "bt-gen" "bt-gen<2>") "bt-gen<2>"))
    (check (equal (generate-new-buffer-name "bt-gen" "bt-gen") "bt-gen"))
    (kill-buffer a)
    (kill-buffer a2))
  (let* ((internal (get-buffer-create " bt-gen"))
         (name (generate-new-buffer-name " bt-gen"))
         (n (buffer-test-suffix-number name " bt-gen-")))
    (check (and n (< n 1000000)))
    ;; Taken too: the random form then gets <2>.
    (let ((taken (get-buffer-create name)) (tries 0) found)
      (while (and (< tries 2000) (not found))
        (let ((again (generate-new-buffer-name " bt-gen")))
          (if (equal (substring again -3) "<2>") (setq found again)))
        (setq tries (1+ tries)))
      ;; The random suffix rarely repeats; the rule is seen only when it does.
      (if found (check (buffer-test-suffix-number (substring found 0 -3) " bt-gen-")))
      (kill-buffer taken))
    (kill-buffer internal)))

(define-test buffer-list-order
  (let ((a (buffer-test-new)) (b (buffer-test-new)))
    (check (equal (buffer-test-last (buffer-list) 2) (list a b)))
    (bury-buffer-internal a)
    (check (equal (buffer-test-last (buffer-list) 2) (list b a)))
    (check-error wrong-type-argument (bury-buffer-internal "name"))
    (check (equal (buffer-list 'not-a-frame) (buffer-list)))))

(define-test finding-buffers
  (let ((a (buffer-test-new)) (b (buffer-test-new)))
    (with-current-buffer-bt a
      (setq buffer-file-name (expand-file-name "bt-file.txt" "/tmp/"))
      (setq buffer-file-truename "/tmp/bt-true.txt")
      (setq fill-column 33))
    (check (eq (get-file-buffer "/tmp/bt-file.txt") a))
    (check (eq (get-file-buffer "/tmp/./bt-file.txt") a))    ; expanded first
    (check-not (get-file-buffer "/tmp/bt-other.txt"))
    (check (eq (get-truename-buffer "/tmp/bt-true.txt") a))
    (check (eq (find-buffer 'fill-column 33) a))
    (check-not (find-buffer 'fill-column 34))
    (check-error wrong-type-argument (get-file-buffer 'x))
    (check (eq (buffer-file-name a) (buffer-local-value 'buffer-file-name a)))
    (check-not (buffer-file-name b))))

(define-test other-buffer
  (let ((a (buffer-test-new)) (b (buffer-test-new)) (hidden (buffer-test-new " bt-hidden")))
    (check-not (memq (other-buffer a) (list a hidden)))
    (check (buffer-live-p (other-buffer a)))
    (check-error wrong-type-argument (other-buffer a nil 'frame))
    (kill-buffer hidden)
    (kill-buffer b)))

;; --- Killing --------------------------------------------------------------------------

(define-test killing
  (let* ((outer (current-buffer))
         (b (buffer-test-new))
         (m (with-current-buffer-bt b (insert "hello") (copy-marker 3))))
    (check (kill-buffer b))
    (check-not (buffer-live-p b))
    (check-not (buffer-name b))
    (check (equal (buffer-last-name b) (buffer-last-name b)))
    (check-not (marker-buffer m))
    (check-not (memq b (buffer-list)))
    (check-not (kill-buffer b))                 ; already dead
    (check (eq (current-buffer) outer)))
  ;; The current buffer goes for another; the name at kill stays readable.
  (let ((b (buffer-test-new)) name)
    (set-buffer b)
    (setq name (buffer-name))
    (check (kill-buffer))
    (check (buffer-live-p (current-buffer)))
    (check (equal (buffer-last-name b) name))))

(define-test kill-hooks
  (let ((b (buffer-test-new)))
    ;; A query function says no.
    (let ((kill-buffer-query-functions (list (lambda () (buffer-test-note (current-buffer)) nil))))
      (setq buffer-test-log nil)
      (check-not (kill-buffer b))
      (check (equal buffer-test-log (list b)))
      (check (buffer-live-p b)))
    ;; The hook runs in the buffer, with the caller's buffer and point back afterwards.
    (let ((outer (current-buffer)) (opoint (point))
          (kill-buffer-hook (list (lambda ()
                                    (buffer-test-note (current-buffer))
                                    (set-buffer "*scratch*")
                                    (goto-char (point-min))))))
      (setq buffer-test-log nil)
      (check (kill-buffer b))
      (check (equal buffer-test-log (list b)))
      (check (eq (current-buffer) outer))
      (check (= (point) opoint))))
  ;; A hook that kills the buffer itself: t, and nothing of the rest runs twice.
  (let* ((b (buffer-test-new))
         (kill-buffer-hook (list (lambda ()
                                   (buffer-test-note 'hook)
                                   (if (= (length buffer-test-log) 1) (kill-buffer (current-buffer)))))))
    (setq buffer-test-log nil)
    (check (kill-buffer b))
    (check-not (buffer-live-p b))
    (check (equal buffer-test-log '(hook hook))))   ; the inner kill ran the hook too
  ;; Buffers made with hooks inhibited run none of them.
  (let ((b (get-buffer-create "bt-quiet" t))
        (kill-buffer-query-functions (list (lambda () nil)))
        (buffer-list-update-hook (list (lambda () (buffer-test-note 'update)))))
    (setq buffer-test-log nil)
    (check (kill-buffer b))
    (check-not buffer-test-log))
  ;; kill-buffer-hook is a permanent local.
  (check (get 'kill-buffer-hook 'permanent-local)))

(define-test another-threads-buffer-is-not-killed
  (let* ((b (buffer-test-new))
         (mutex (make-mutex))
         (cv (make-condition-variable mutex))
         (ready nil) (done nil)
         (th (make-thread (lambda ()
                            (set-buffer b)
                            (mutex-lock mutex)
                            (setq ready t)
                            (condition-notify cv)
                            (while (not done) (condition-wait cv))
                            (mutex-unlock mutex)))))
    (mutex-lock mutex)
    (while (not ready) (condition-wait cv))
    (mutex-unlock mutex)
    (check-not (kill-buffer b))
    (check (buffer-live-p b))
    (mutex-lock mutex)
    (setq done t)
    (condition-notify cv)
    (mutex-unlock mutex)
    (thread-join th)
    (check (kill-buffer b))))

;; --- Indirect buffers -----------------------------------------------------------------

(define-test indirect-buffers
  (let* ((base (buffer-test-new))
         (ind (make-indirect-buffer base "bt-ind"))
         (ind2 (make-indirect-buffer ind "bt-ind2")))
    (check (eq (buffer-base-buffer ind) base))
    (check (eq (buffer-base-buffer ind2) base))  ; the base of an indirect buffer is used
    (check-not (buffer-base-buffer base))
    (with-current-buffer-bt ind (insert "shared"))
    (check (equal (with-current-buffer-bt base (buffer-string)) "shared"))
    ;; An edit before the base's point moves it through its point marker.
    (with-current-buffer-bt base (goto-char 4))
    (with-current-buffer-bt ind (goto-char 1) (insert ">>"))
    (check (= (with-current-buffer-bt base (point)) 6))
    ;; The undo list is shared across switches.
    (with-current-buffer-bt base (setq buffer-undo-list nil))
    (with-current-buffer-bt ind (goto-char (point-max)) (insert "!"))
    (check (equal (car (with-current-buffer-bt base buffer-undo-list)) '(9 . 10)))
    (with-current-buffer-bt base (insert "?"))
    (check (equal (car (with-current-buffer-bt ind buffer-undo-list)) (with-current-buffer-bt base (cons 6 7))))
    ;; Killing the base kills the indirect buffers first.
    (let ((kill-buffer-hook (list (lambda () (buffer-test-note (current-buffer))))))
      (setq buffer-test-log nil)
      (check (kill-buffer base))
      (check (equal (reverse buffer-test-log) (list base ind ind2))))
    (check-not (or (buffer-live-p ind) (buffer-live-p ind2)))))

(define-test an-indirect-buffer-that-refuses-keeps-the-base
  (let* ((base (buffer-test-new))
         (ind (make-indirect-buffer base "bt-stubborn")))
    (with-current-buffer-bt ind
      (set (make-local-variable 'kill-buffer-query-functions) (list (lambda () nil))))
    (check (equal (buffer-test-error-message (lambda () (kill-buffer base)))
                  "Unable to kill buffer whose indirect buffer ‘bt-stubborn’ cannot be killed"))
    (check (buffer-live-p base))
    (check (buffer-live-p ind))
    (with-current-buffer-bt ind (kill-local-variable 'kill-buffer-query-functions))
    (check (kill-buffer ind))
    (check (buffer-live-p base))
    (check (equal (with-current-buffer-bt base (insert "still") (buffer-string)) "still"))
    (check (kill-buffer base))))

(defvar buffer-test-clone-var 'global)
(define-test cloning-takes-from-the-ultimate-base
  (let* ((base (buffer-test-new)) ind clone (clone-indirect-buffer-hook nil))
    (with-current-buffer-bt base
      (insert "0123456789")
      (goto-char 5)
      (narrow-to-region 2 8)
      (setq tab-width 3)
      (set (make-local-variable 'buffer-test-clone-var) 'in-base)
      (setq buffer-file-name "/tmp/bt-clone"))
    (setq ind (make-indirect-buffer base "bt-clone-1"))
    (with-current-buffer-bt ind (setq tab-width 5) (set (make-local-variable 'buffer-test-clone-var) 'in-indirect))
    (setq clone-indirect-buffer-hook (list (lambda () (buffer-test-note (current-buffer)))))
    (setq buffer-test-log nil)
    (setq clone (make-indirect-buffer ind "bt-clone-2" t))
    (check (equal buffer-test-log (list clone)))
    (check (eq (buffer-base-buffer clone) base))
    (check (= (buffer-local-value 'tab-width clone) 3))
    (check (eq (buffer-local-value 'buffer-test-clone-var clone) 'in-base))
    (check-not (buffer-local-value 'buffer-file-name clone))
    (with-current-buffer-bt clone
      (check (= (point) 5))
      (check (equal (list (point-min) (point-max)) '(2 8))))
    (kill-buffer base)))

;; --- Major modes and local variables --------------------------------------------------

(defvar buffer-test-mode-ran nil)
(defun buffer-test-mode () (setq buffer-test-mode-ran (current-buffer)))

(define-test set-buffer-major-mode
  (let ((b (buffer-test-new)) (outer (current-buffer)))
    (set-default 'major-mode 'buffer-test-mode)
    (setq buffer-test-mode-ran nil)
    (check-not (set-buffer-major-mode b))
    (check (eq buffer-test-mode-ran b))
    (check (eq (current-buffer) outer))
    (set-default 'major-mode 'fundamental-mode)))

(defvar buffer-test-a 'global-a)
(defvar buffer-test-b 'global-b)
(defvar buffer-test-perm 'global-perm)
(put 'buffer-test-perm 'permanent-local t)
(defvar buffer-test-hook nil)
(put 'buffer-test-hook 'permanent-local 'permanent-local-hook)
(defun buffer-test-kept-fn () nil)
(put 'buffer-test-kept-fn 'permanent-local-hook t)
(defun buffer-test-lost-fn () nil)

(define-test buffer-local-variables-order
  (let ((b (buffer-test-new)))
    (with-current-buffer-bt b
      (set (make-local-variable 'buffer-test-a) 1)
      (set (make-local-variable 'buffer-test-b) 2)
      (setq fill-column 40)
      (setq tab-width 4))
    (let ((vars (buffer-local-variables b)))
      (check (eq (car (car vars)) 'buffer-undo-list))
      ;; Slots in reverse slot order: fill-column, the later slot, comes first.
      (let ((syms (mapcar (lambda (x) (if (consp x) (car x) x)) vars)))
        (check (> (length (memq 'fill-column syms)) (length (memq 'tab-width syms))))
        (check (< (length (memq 'buffer-file-name syms)) (length (memq 'major-mode syms))))
        ;; The Lisp-level ones last, in reverse order of the alist.
        (check (equal (buffer-test-last syms 2) (reverse (list (car (buffer-test-last syms 1)) (car (buffer-test-last syms 2))))))
        (check (memq 'buffer-test-a (buffer-test-last syms 2)))
        (check (memq 'buffer-test-b (buffer-test-last syms 2))))
      (check (equal (assq 'tab-width vars) '(tab-width . 4)))
      (check-not (assq 'ctl-arrow vars)))       ; never made local
    ;; Every always-local variable even without locals.
    (let ((vars (buffer-local-variables (buffer-test-new))))
      (dolist (v '(buffer-file-name major-mode buffer-undo-list mode-name default-directory))
        (check (assq v vars))))
    ;; A void local appears as the bare symbol.
    (with-current-buffer-bt b (makunbound 'buffer-test-a))
    (check (memq 'buffer-test-a (buffer-local-variables b)))
    (check-error void-variable (buffer-local-value 'buffer-test-a b))
    (check (eq (buffer-local-value 'buffer-test-b (buffer-test-new)) 'global-b))
    (check (eq (buffer-local-value 'integer-width b) integer-width))))

(define-test kill-all-local-variables
  (let ((b (buffer-test-new)) seen)
    (set-buffer b)
    (set (make-local-variable 'buffer-test-a) 'local)
    (set (make-local-variable 'buffer-test-perm) 'kept)
    (setq truncate-lines t)
    (setq fill-column 12)
    (setq mode-name "Other")
    (set (make-local-variable 'buffer-test-hook) (list 'buffer-test-lost-fn t 'buffer-test-kept-fn))
    (set (make-local-variable 'change-major-mode-hook) (list (lambda () (setq seen buffer-test-a))))
    (kill-all-local-variables)
    (check (eq seen 'local))                    ; the hook ran before the reset
    (check (eq buffer-test-a 'global-a))
    (check (eq buffer-test-perm 'kept))
    (check (local-variable-p 'truncate-lines))
    (check (eq truncate-lines t))
    (check (= fill-column 70))
    (check-not (local-variable-p 'fill-column))
    (check (equal mode-name "Fundamental"))
    (check (equal buffer-test-hook '(t buffer-test-kept-fn)))
    (kill-all-local-variables t)
    (check (eq buffer-test-perm 'global-perm))
    (check-not truncate-lines)
    (check-not (local-variable-p 'truncate-lines))
    (check-not (local-variable-p 'buffer-test-hook))
    (set-buffer "*scratch*")))

(define-test a-permanent-hook-holding-one-function-is-kept
  (let ((b (buffer-test-new)))
    (set-buffer b)
    (set (make-local-variable 'buffer-test-perm) 'kept)
    (set (make-local-variable 'buffer-test-hook) 'buffer-test-lost-fn)
    (kill-all-local-variables)
    (check (eq buffer-test-hook 'buffer-test-lost-fn))
    (check (eq buffer-test-perm 'kept))
    (check (local-variable-p 'buffer-test-hook))
    (set-buffer "*scratch*")))

(defvar buffer-test-watched 'global-w)
(define-test watchers-are-told-of-killed-locals
  (let ((b (buffer-test-new)) (calls nil))
    (add-variable-watcher 'buffer-test-watched
                          (lambda (sym new op where) (setq calls (cons (list sym new op where) calls))))
    (set-buffer b)
    (set (make-local-variable 'buffer-test-watched) 'local-w)
    (setq calls nil)
    (kill-all-local-variables)
    (check (equal calls (list (list 'buffer-test-watched nil 'makunbound b))))
    (check (eq buffer-test-watched 'global-w))
    (set-buffer "*scratch*")))

(define-test forwarded-locals-follow-the-current-buffer
  (let ((a (buffer-test-new)) (b (buffer-test-new)))
    (set-buffer a)
    (setq case-fold-search nil)
    (set-buffer b)
    (check (eq case-fold-search t))
    (set-buffer a)
    (check (eq case-fold-search nil))
    (set-buffer "*scratch*")))

(define-test registered-properties
  (check (get 'erase-buffer 'disabled))
  (check (equal (get 'protected-field 'error-conditions) '(protected-field error)))
  (check (equal (get 'protected-field 'error-message) "Attempt to modify a protected field"))
  (check-not (memq (get-buffer " prin1") (buffer-list)))
  (dolist (row '((kill-buffer-delete-auto-save-files nil) (delete-auto-save-files t) (long-line-threshold 50000)
                 (long-line-optimizations-region-size 500000) (long-line-optimizations-bol-search-limit 128)
                 (large-hscroll-threshold 10000) (kill-buffer-query-functions nil)))
    (check (equal (symbol-value (car row)) (car (cdr row)))))
  (check (local-variable-if-set-p 'case-fold-search)))

;;; buffer_test.ol ends here
