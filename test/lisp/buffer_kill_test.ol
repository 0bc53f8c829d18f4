;;; buffer_kill_test.ol --- killing buffers, their hooks and refusals  -*- lexical-binding: t -*-

(load (concat harness-fixtures "buffer-helpers.ol") nil t)

;; --- Killing --------------------------------------------------------------------------

(define-test killing
  (let* ((outer (current-buffer))
         (b (buffer-test-new))
         (m (buffer-test-in b (lambda () (insert "hello") (copy-marker 3)))))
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

;;; buffer_kill_test.ol ends here
