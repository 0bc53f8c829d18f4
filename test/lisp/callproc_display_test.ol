;;; callproc_display_test.ol --- a synchronous child's output shown as it arrives  -*- lexical-binding: t -*-

;; Display counts only in an interactive start, hence the daemon.  Its exit
;; status is checked too: under the sanitizers it reports leaks by it.
(defun callproc-display-run (display script &optional refuse)
  "The status of a daemon reading SCRIPT's output with DISPLAY, and what it wrote."
  (let ((rerid (expand-file-name invocation-name invocation-directory)))
    (save-current-buffer
      (set-buffer (get-buffer-create (generate-new-buffer-name "display")))
      (let ((status (call-process rerid nil t nil "--fg-daemon=callproc-display" "-Q"
                                  "--eval" (format "(setq callproc-display--display %S callproc-display--script %S %s %S)"
                                                   display script "callproc-display--refuse" refuse)
                                  "-l" (concat harness-fixtures "callproc-display.ol"))))
        ;; What the unwinding says while the child dies comes before.
        (let ((out (buffer-string)))
          (list status (and (string-match "result:" out) (car (read-from-string out (match-end 0))))))))))

;; Shown as it arrives, output is decoded chunk by chunk; the chunk on which
;; detection settles is decoded again from a full buffer, so what is shown
;; ends up as a whole read gives it.
(define-test call-process-display-decodes-as-a-whole-read
  (dolist (script '("printf 'ab\\r\\n\\303'; sleep 0.2; printf '\\251b\\n'"
                    "printf 'x'; sleep 0.2; printf 'y\\r\\nz'"
                    "printf '\\303'; sleep 0.2; printf '\\251'"))
    (let ((results (mapcar (lambda (display) (callproc-display-run display script)) '(nil t))))
      (check (equal (list script (car results)) (list script (nth 1 results))))
      (check (equal (list script (mapcar #'car results)) (list script '(0 0))))
      (check (stringp (car (nth 1 (car results))))))))

;; A change hook that signals out of the insertion of a shown chunk, while
;; detection may still redo it, ends the call with its error and nothing
;; else: the daemon exits cleanly.
(define-test call-process-display-hook-signals
  (dolist (display '(nil t))
    (let ((result (callproc-display-run display "printf '%0100d' 0; sleep 0.1" t)))
      (check (equal (list display (car result) (nth 2 (nth 1 result)))
                    (list display 0 '(error "Hook refuses")))))))

;;; callproc_display_test.ol ends here
