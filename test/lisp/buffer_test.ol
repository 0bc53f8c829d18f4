;;; buffer_test.ol --- making, naming, listing and finding buffers  -*- lexical-binding: t -*-

(load (concat harness-fixtures "buffer-helpers.ol") nil t)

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
    ;; The shipped Lisp sets the default mode line; a new buffer follows it.
    (check (equal mode-line-format (default-value 'mode-line-format)))
    (check-not (local-variable-p 'mode-line-format))
    (dolist (row '((tab-width 8) (fill-column 70) (cursor-type t)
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
                   (,(lambda () (buffer-test-in a (lambda () (rename-buffer "")))) "Empty string is invalid as a buffer name")
                   (,(lambda () (buffer-test-in a (lambda () (rename-buffer (buffer-name b)))))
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
    ;; Taken too: the random form then gets <2>.  The same seed gives the same suffix.
    (random "bt-seed")
    (let ((taken (get-buffer-create (generate-new-buffer-name " bt-gen"))))
      (random "bt-seed")
      (check (equal (generate-new-buffer-name " bt-gen") (concat (buffer-name taken) "<2>")))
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
    (buffer-test-in a (lambda ()       (setq buffer-file-name (expand-file-name "bt-file.txt" "/tmp/"))
      (setq buffer-file-truename "/tmp/bt-true.txt")
      (setq fill-column 33)))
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

;;; buffer_test.ol ends here
