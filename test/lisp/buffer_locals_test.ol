;;; buffer_locals_test.ol --- major modes and the local variables of buffers  -*- lexical-binding: t -*-

(load (concat harness-fixtures "buffer-helpers.ol") nil t)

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
    (buffer-test-in b (lambda ()       (set (make-local-variable 'buffer-test-a) 1)
      (set (make-local-variable 'buffer-test-b) 2)
      (setq fill-column 40)
      (setq tab-width 4)))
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
    (buffer-test-in b (lambda () (makunbound 'buffer-test-a)))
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

;;; buffer_locals_test.ol ends here
