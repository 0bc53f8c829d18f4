;;; process_send_test.ol --- sending to children: large sends and queue order  -*- lexical-binding: t -*-

(load (concat harness-fixtures "send-helpers.ol") nil t)

(define-test send-more-than-the-pipe-holds
  ;; The child writes 100000 bytes before it reads: neither side may block.
  (let* ((text (send--numbered 2000))
         (proc (send--start "head -c 100000 /dev/zero | tr '\\000' x; cat")))
    (check (> (length text) 131072))
    (process-send-string proc text)
    (process-send-eof proc)
    (send--ended proc)
    (check (equal (length (send--out proc)) (+ 100000 (length text))))
    (check (equal (substring (send--out proc) 100000) text))
    (check (equal (process-exit-status proc) 0))))

(define-test send-from-a-filter-keeps-order
  (let* ((text (send--numbered 1500))
         (nested nil)
         (proc (make-process :name "nested" :connection-type 'pipe :sentinel #'send--ignore
                             :command '("sh" "-c" "echo go; sleep 0.2; cat"))))
    (set-process-plist proc (list :out ""))
    (set-process-filter proc (lambda (p s)
                               (set-process-plist p (list :out (concat (send--out p) s)))
                               (if (and (not nested) (string-match "go" s))
                                   (progn (setq nested t) (process-send-string p "NESTED\n")))))
    ;; The big send blocks until cat runs; "go" arrives while it waits.
    (process-send-string proc text)
    (check nested)
    (process-send-eof proc)
    (send--ended proc)
    (check (equal (send--out proc) (concat "go\n" text "NESTED\n")))))

;;; process_send_test.ol ends here
