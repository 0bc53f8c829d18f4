;;; customizing_test.ol --- defaults, hooks and keys as an init file sets them  -*- lexical-binding: t -*-

(defvar ct-var 'global)
(defvar ct-hook nil)
(defvar ct-list '(a b))
(defvar ct-calls nil)

(define-test setq-default-and-setq-local
  (let ((b (get-buffer-create "ct-local")))
    (set-buffer b)
    (check (eq (setq-local ct-var 'mine) 'mine))
    (check (eq (setq-default ct-var 'changed fill-column 66) 66))
    ;; The buffer keeps its own value; others see the new default.
    (check (eq ct-var 'mine))
    (check (eq (default-value 'ct-var) 'changed))
    (check (eql (default-value 'fill-column) 66))
    (set-buffer (get-buffer-create "ct-other"))
    (check (eq ct-var 'changed))
    (kill-buffer b)))

(defvar-local ct-per-buffer 1)

(define-test defvar-local-is-local-once-set
  (set-buffer (get-buffer-create "ct-a"))
  (setq ct-per-buffer 2)
  (check (local-variable-p 'ct-per-buffer))
  (set-buffer (get-buffer-create "ct-b"))
  (check (eql ct-per-buffer 1)))

(define-test hooks-in-order-once-each-and-local
  (setq ct-hook nil)
  (add-hook 'ct-hook 'ct-first)
  (add-hook 'ct-hook 'ct-last t)
  (add-hook 'ct-hook 'ct-zeroth)
  (add-hook 'ct-hook 'ct-first)
  (check (equal ct-hook '(ct-zeroth ct-first ct-last)))
  (remove-hook 'ct-hook 'ct-first)
  (check (equal ct-hook '(ct-zeroth ct-last)))
  ;; A hook of one bare function becomes a list.
  (setq ct-hook 'ct-alone)
  (add-hook 'ct-hook 'ct-more)
  (check (equal ct-hook '(ct-more ct-alone)))
  ;; A local addition runs the default value's functions too, through t.
  (setq-default ct-hook nil)
  (setq ct-calls nil)
  (add-hook 'ct-hook (lambda () (push 'global ct-calls)))
  (set-buffer (get-buffer-create "ct-hooked"))
  (add-hook 'ct-hook (lambda () (push 'local ct-calls)) nil t)
  (run-hooks 'ct-hook)
  (check (equal ct-calls '(global local)))
  (set-buffer (get-buffer-create "ct-plain"))
  (setq ct-calls nil)
  (run-hooks 'ct-hook)
  (check (equal ct-calls '(global)))
  ;; A hook not yet defined is made.
  (add-hook 'ct-new-hook 'ignore)
  (check (equal (default-value 'ct-new-hook) '(ignore))))

(define-test a-hook-the-command-loop-runs
  (setq ct-calls nil)
  (let ((post-command-hook post-command-hook))
    (add-hook 'post-command-hook (lambda () (push this-command ct-calls)))
    (set-buffer (get-buffer-create "ct-typed"))
    (execute-kbd-macro "ab"))
  ;; Once after each key's command.
  (check (equal (delq nil ct-calls) '(self-insert-command self-insert-command))))

(define-test add-to-list-once
  (setq ct-list '(a b))
  (check (equal (add-to-list 'ct-list 'c) '(c a b)))
  (check (equal (add-to-list 'ct-list 'a) '(c a b)))
  (check (equal (add-to-list 'ct-list "d" t) '(c a b "d")))
  (check (equal (add-to-list 'ct-list "d") '(c a b "d"))))

(define-test keys-set-globally-and-locally
  (global-set-key "\C-c\C-t" 'ct-global-command)
  (check (eq (lookup-key (current-global-map) "\C-c\C-t") 'ct-global-command))
  (set-buffer (get-buffer-create "ct-keys"))
  (use-local-map nil)
  (local-set-key "\C-c\C-t" 'ct-local-command)
  (check (keymapp (current-local-map)))
  (check (eq (key-binding "\C-c\C-t") 'ct-local-command))
  (set-buffer (get-buffer-create "ct-no-keys"))
  (check (eq (key-binding "\C-c\C-t") 'ct-global-command))
  (global-set-key "\C-c\C-t" nil))

;;; customizing_test.ol ends here
