;; x11:
;;; xterm_open_test.ol --- opening a display whose server resets  -*- lexical-binding: t -*-

;; An X server resets once its last client has gone and drops connections
;; made meanwhile.  test/x11/resetting-proxy stands for such a server, with a
;; reset long enough to be met every time: a start-up that tested the display
;; with a connection of its own and closed it before opening the real one
;; would be dropped.

(defvar open--proxy (expand-file-name "../x11/resetting-proxy" (file-name-directory load-file-name)))
(defvar open--rerid (expand-file-name invocation-name invocation-directory))

(defun open--through-proxy (&rest args)
  "Run the editor with ARGS on the resetting display: (STATUS . OUTPUT)."
  (let ((b (get-buffer-create (generate-new-buffer-name " out"))))
    (set-buffer b)
    (let ((status (apply #'call-process open--proxy nil b nil "--" open--rerid args)))
      (prog1 (cons status (buffer-string)) (kill-buffer b)))))

(define-test a-resetting-server-is-opened-every-time
  (dolist (case '(("--batch" "-Q" "--eval"
                   "(progn (x-open-connection (getenv-internal \"DISPLAY\")) (princ window-system) (princ (length (x-display-list))))")
                  ;; The start-up tests the display before its Lisp opens it.
                  ("-Q" "--eval" "(progn (princ window-system (function external-debugging-output)) (kill-rerid 0))")))
    (let ((result (apply #'open--through-proxy case)))
      (check (equal (list (car case) result)
                    (list (car case) (cons 0 (if (equal (car case) "--batch") "nil1dropped 0\n" "xdropped 0\n"))))))))
