;;; dispnew_tty_test.ol --- display primitives on a text terminal: raw output, the transcript, the bell in a macro  -*- lexical-binding: t -*-

;; Run on a pseudo-terminal by test/unit/dispnew_start_test.cc, with the
;; harness's output on standard error.

(define-test on-a-text-terminal
  (check (equal (tty-type) (getenv-internal "TERM")))
  (check (controlling-tty-p))
  (check (eq (tty-top-frame) (selected-frame))))

(define-test send-string-to-terminal-on-a-suspended-tty
  (check (null (send-string-to-terminal "before")))
  (suspend-tty)
  (check (equal (condition-case err (send-string-to-terminal "while") (error (cdr err)))
                '("Terminal is currently suspended")))
  (resume-tty)
  (check (null (send-string-to-terminal "after" (frame-terminal)))))

(defun dispnew-tty-file-bytes (file)
  "The bytes of FILE, as a unibyte string."
  (save-current-buffer
    (set-buffer (get-buffer-create " dispnew-termscript"))
    (erase-buffer)
    (set-buffer-multibyte nil)
    (let ((coding-system-for-read 'no-conversion))
      (insert-file-contents file))
    (buffer-string)))

(define-test termscript-gets-what-the-terminal-gets
  (let ((file (make-temp-file-internal (expand-file-name "rerid-termscript" temporary-file-directory) nil "" nil)))
    (check (null (open-termscript file)))
    ;; Raw output goes to the transcript byte for byte, flushed at once.
    (send-string-to-terminal "\e[1mscript\344\e[0m")
    (check (string-search "\e[1mscript\344\e[0m" (dispnew-tty-file-bytes file)))
    ;; Opening again starts the file afresh; nil closes it.
    (open-termscript file)
    (check (equal (dispnew-tty-file-bytes file) ""))
    (send-string-to-terminal "second")
    (open-termscript nil)
    (send-string-to-terminal "unrecorded")
    (let ((text (dispnew-tty-file-bytes file)))
      (check (string-search "second" text))
      (check-not (string-search "unrecorded" text)))
    (delete-file file)
    (check (equal (condition-case err (open-termscript "/nonexistent-dir/termscript") (file-error (list (car err) (nth 1 err))))
                  (list (quote file-missing) "Opening termscript")))))

(define-test the-bell-ends-a-keyboard-macro
  (define-key (current-global-map) [f9] (lambda () (interactive) (ding)))
  (define-key (current-global-map) [f10] (lambda () (interactive) (ding t) (setq dispnew-tty-rang t)))
  (defvar dispnew-tty-rang nil)
  (check (equal (condition-case err (execute-kbd-macro [f9]) (user-error (cdr err)))
                '("Keyboard macro terminated by a command ringing the bell")))
  (check (null (condition-case err (execute-kbd-macro [f10]) (error err))))
  (check dispnew-tty-rang)
  ;; Outside a macro the bell only rings.
  (check (null (ding))))

;;; dispnew_tty_test.ol ends here
