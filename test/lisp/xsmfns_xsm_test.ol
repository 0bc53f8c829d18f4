;; x11:
;;; xsmfns_xsm_test.ol --- joining the session of xsm  -*- lexical-binding: t -*-

;; xsm runs with a home of its own, whose start-up file only writes down the
;; address xsm gives its clients; an editor in a batch child then joins
;; under it and reads back what its frame and leader window carry.

(defvar xsm--home
  (let ((dir (file-name-as-directory (make-temp-name (expand-file-name "xsm-home" (or (getenv-internal "TMPDIR") "/tmp/"))))))
    (make-directory dir)
    dir))
(defvar xsm--address-file (concat xsm--home "address"))
(write-region (concat "sh -c 'echo $SESSION_MANAGER > " xsm--address-file "'\n") nil
              (concat xsm--home ".xsmstartup") nil 'quiet)

(defvar xsm--process
  (let ((process-environment (cons (concat "HOME=" xsm--home) process-environment)))
    (condition-case nil
        (make-process :name "xsm" :command '("xsm") :connection-type 'pipe
                      :buffer (get-buffer-create " xsm") :sentinel #'ignore)
      (error nil))))

(defun xsm--address ()
  "The address xsm published, waiting for it a while; nil when none came."
  (let ((n 0) (address nil))
    (while (and (not address) (< n 200))
      (let ((b (get-buffer-create " xsm-address")))
        (set-buffer b)
        (erase-buffer)
        (if (file-exists-p xsm--address-file) (insert-file-contents xsm--address-file))
        (if (string-match "\\`\\([^\n]+\\)\n" (buffer-string))
            (setq address (substring (buffer-string) (match-beginning 1) (match-end 1)))
          (accept-process-output nil 0.05)
          (setq n (1+ n)))))
    address))

(define-test joins-the-session-of-xsm
  (unless xsm--process (harness-skip "no xsm"))
  (let* ((address (xsm--address))
         (err (get-buffer-create " xsm-client"))
         (process-environment (append (list (concat "SESSION_MANAGER=" address)
                                            (concat "ICEAUTHORITY=" xsm--home ".ICEauthority"))
                                      process-environment))
         (client (make-process
                  :name "xsm-client" :connection-type 'pipe :sentinel #'ignore :stderr err
                  :buffer (get-buffer-create " xsm-client-out")
                  :command (list (expand-file-name invocation-name invocation-directory) "--batch" "--eval"
                                 (prin1-to-string
                                  '(let ((b (get-buffer-create "xprop")))
                                     (x-open-connection (getenv-internal "DISPLAY"))
                                     (set-buffer b)
                                     (call-process "xprop" nil b nil "-id"
                                                   (frame-parameter (x-create-frame '((name . "xsm"))) 'outer-window-id)
                                                   "WM_CLIENT_LEADER")
                                     (if (string-match "window id # \\(0x[0-9a-f]+\\)" (buffer-string))
                                         (call-process "xprop" nil b nil "-id"
                                                       (substring (buffer-string) (match-beginning 1) (match-end 1))
                                                       "SM_CLIENT_ID"))
                                     (princ (format "%S\n%s" x-session-id (buffer-string)) #'external-debugging-output))))))
         (n 0))
    (check (stringp address))
    (while (and (memq (process-status client) '(run open)) (< n 300))
      (accept-process-output nil 0.05)
      (setq n (1+ n)))
    (while (accept-process-output client 0.05))
    (check (eql (process-exit-status client) 0))
    ;; The standard-error pipe is a process of its own: read it to its end.
    (let ((pipe (get-buffer-process err)) (m 0))
      (while (and pipe (memq (process-status pipe) '(run open)) (< m 200))
        (accept-process-output pipe 0.05)
        (setq m (1+ m))))
    (set-buffer err)
    (let ((text (buffer-string)))
      (if (string-match "\n?Process [^\n]* finished\n\\'" text) (setq text (substring text 0 (match-beginning 0))))
      ;; The id, the frame's leader, and the leader's id, which is the same.
      (check (string-match "\\`\"\\([^\"]+\\)\"\nWM_CLIENT_LEADER(WINDOW): window id # 0x[0-9a-f]+\nSM_CLIENT_ID(STRING) = \"\\([^\"]+\\)\"\n\\'"
                           text))
      (let ((id (substring text (match-beginning 1) (match-end 1)))
            (leader-id (substring text (match-beginning 2) (match-end 2))))
        (check (> (length id) 10))
        (check (equal id leader-id)))))
  (delete-process xsm--process))

;;; xsmfns_xsm_test.ol ends here
