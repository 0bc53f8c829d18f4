;;; buffer_indirect_test.ol --- indirect buffers and clones  -*- lexical-binding: t -*-

(load (concat harness-fixtures "buffer-helpers.ol") nil t)

(define-test indirect-buffers
  (let* ((base (buffer-test-new))
         (ind (make-indirect-buffer base "bt-ind"))
         (ind2 (make-indirect-buffer ind "bt-ind2")))
    (check (eq (buffer-base-buffer ind) base))
    (check (eq (buffer-base-buffer ind2) base))  ; the base of an indirect buffer is used
    (check-not (buffer-base-buffer base))
    (buffer-test-in ind (lambda () (insert "shared")))
    (check (equal (buffer-test-in base (lambda () (buffer-string))) "shared"))
    ;; An edit before the base's point moves it through its point marker.
    (buffer-test-in base (lambda () (goto-char 4)))
    (buffer-test-in ind (lambda () (goto-char 1) (insert ">>")))
    (check (= (buffer-test-in base (lambda () (point))) 6))
    ;; The undo list is shared across switches.
    (buffer-test-in base (lambda () (setq buffer-undo-list nil)))
    (buffer-test-in ind (lambda () (goto-char (point-max)) (insert "!")))
    (check (equal (car (buffer-test-in base (lambda () buffer-undo-list))) '(9 . 10)))
    (buffer-test-in base (lambda () (insert "?")))
    (check (equal (car (buffer-test-in ind (lambda () buffer-undo-list))) (buffer-test-in base (lambda () (cons 6 7)))))
    ;; Killing the base kills the indirect buffers first.
    ;; Each entry: the buffer whose hook ran and whether the base was live then.
    (let ((kill-buffer-hook (list (lambda () (buffer-test-note (cons (current-buffer) (buffer-live-p base)))))))
      (setq buffer-test-log nil)
      (check (kill-buffer base))
      (check (equal (reverse buffer-test-log) (list (cons base t) (cons ind t) (cons ind2 t)))))
    (check-not (or (buffer-live-p ind) (buffer-live-p ind2)))))

(define-test an-indirect-buffer-that-refuses-keeps-the-base
  (let* ((base (buffer-test-new))
         (ind (make-indirect-buffer base "bt-stubborn")))
    (buffer-test-in ind (lambda ()       (set (make-local-variable 'kill-buffer-query-functions) (list (lambda () nil)))))
    (check (equal (buffer-test-error-message (lambda () (kill-buffer base)))
                  "Unable to kill buffer whose indirect buffer ‘bt-stubborn’ cannot be killed"))
    (check (buffer-live-p base))
    (check (buffer-live-p ind))
    (buffer-test-in ind (lambda () (kill-local-variable 'kill-buffer-query-functions)))
    (check (kill-buffer ind))
    (check (buffer-live-p base))
    (check (equal (buffer-test-in base (lambda () (insert "still") (buffer-string))) "still"))
    (check (kill-buffer base))))

(defvar buffer-test-clone-var 'global)
(define-test cloning-takes-from-the-ultimate-base
  (let* ((base (buffer-test-new)) ind clone (clone-indirect-buffer-hook nil))
    (buffer-test-in base (lambda ()       (insert "0123456789")
      (goto-char 5)
      (narrow-to-region 2 8)
      (setq tab-width 3)
      (set (make-local-variable 'buffer-test-clone-var) 'in-base)
      (setq buffer-file-name "/tmp/bt-clone")))
    (setq ind (make-indirect-buffer base "bt-clone-1"))
    (buffer-test-in ind (lambda () (setq tab-width 5) (set (make-local-variable 'buffer-test-clone-var) 'in-indirect)))
    (setq clone-indirect-buffer-hook (list (lambda () (buffer-test-note (current-buffer)))))
    (setq buffer-test-log nil)
    (setq clone (make-indirect-buffer ind "bt-clone-2" t))
    (check (equal buffer-test-log (list clone)))
    (check (eq (buffer-base-buffer clone) base))
    (check (= (buffer-local-value 'tab-width clone) 3))
    (check (eq (buffer-local-value 'buffer-test-clone-var clone) 'in-base))
    (check-not (buffer-local-value 'buffer-file-name clone))
    (buffer-test-in clone (lambda ()       (check (= (point) 5))
      (check (equal (list (point-min) (point-max)) '(2 8)))))
    (kill-buffer base)))

;; Two arguments are read, one prompt a line.
(define-test indirect-buffers-read-two-arguments
  (check (equal (interactive-form 'make-indirect-buffer)
                '(interactive "bMake indirect buffer (to buffer): \nBName of indirect buffer: "))))

;;; buffer_indirect_test.ol ends here
