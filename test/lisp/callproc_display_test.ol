;;; callproc_display_test.ol --- a synchronous child's output shown as it arrives  -*- lexical-binding: t -*-

;; Shown as it arrives, output is decoded chunk by chunk; the chunk on which
;; detection settles is decoded again from a full buffer, so what is shown
;; ends up as a whole read gives it.  Display counts only in an interactive
;; start, hence the daemon.
(define-test call-process-display-decodes-as-a-whole-read
  (let ((rerid (expand-file-name invocation-name invocation-directory))
        (scripts '("printf 'ab\\r\\n\\303'; sleep 0.2; printf '\\251b\\n'"
                   "printf 'x'; sleep 0.2; printf 'y\\r\\nz'"
                   "printf '\\303'; sleep 0.2; printf '\\251'")))
    (dolist (script scripts)
      (let ((results
             (mapcar (lambda (display)
                       (save-current-buffer
                         (set-buffer (get-buffer-create (generate-new-buffer-name "display")))
                         (call-process rerid nil t nil "--fg-daemon=callproc-display" "-Q"
                                       "--eval" (format "(setq callproc-display--display %S callproc-display--script %S)"
                                                        display script)
                                       "-l" (concat harness-fixtures "callproc-display.ol"))
                         (car (read-from-string (buffer-string)))))
                     '(nil t))))
        (check (equal (list script (car results)) (list script (nth 1 results))))
        (check (stringp (car (car results))))))))

;;; callproc_display_test.ol ends here
