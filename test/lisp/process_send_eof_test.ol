;;; process_send_eof_test.ol --- sending to children: closed readers, ended processes, end of file, encoding  -*- lexical-binding: t -*-

(load (concat harness-fixtures "send-helpers.ol") nil t)

(define-test send-to-a-closed-reader
  (let ((proc (send--start "exec 0<&-; echo ready; exec sleep 10")))
    (send--wait-for (lambda () (string-match "ready" (send--out proc))) proc)
    (check (equal (condition-case e (progn (process-send-string proc (make-string 100 ?a)) nil) (error e))
                  '(error "process send no longer connected to pipe; closed it")))
    (check (eq (process-status proc) 'exit))
    (check (equal (process-exit-status proc) 256))
    (delete-process proc)))

(define-test send-to-an-ended-process
  (let ((proc (send--start "exit 3")))
    (send--ended proc)
    (check (equal (condition-case e (process-send-string proc "x") (error e))
                  '(error "Process send not running: exited abnormally with code 3\n")))
    (check-error wrong-type-argument (process-send-string proc 'x))))

(define-test send-eof
  ;; (CONNECTION-TYPE) the child sees end of file and its output still arrives.
  (let ((types '(pipe pty)))
    (while types
      (let ((proc (make-process :name "eof" :command '("sh" "-c" "cat; echo eof-seen; exec sleep 10")
                                :connection-type (car types) :sentinel #'send--ignore)))
        (set-process-plist proc (list :out ""))
        (set-process-filter proc (lambda (p s) (set-process-plist p (list :out (concat (send--out p) s)))))
        (process-send-string proc "abc\n")
        (check (eq (process-send-eof proc) proc))
        (check (send--wait-for (lambda () (string-match "abc\r?\n\\(.\\|\n\\)*eof-seen" (send--out proc))) proc))
        ;; Later sends go nowhere on a pipe and still succeed.
        (if (eq (car types) 'pipe) (check-not (process-send-string proc "more")))
        (delete-process proc))
      (setq types (cdr types)))))

(define-test send-region-and-encoding
  ;; (CODING TEXT BYTES-AS-OD-SHOWS-THEM)
  (let ((cases (list (list 'utf-8-unix "é" " c3 a9")
                     (list 'latin-1-unix "é" " e9")
                     (list 'utf-8-unix (string-to-unibyte "\351") " e9")
                     (list 'utf-8-dos "a\n" " 61 0d 0a"))))
    (while cases
      (let* ((c (car cases))
             (proc (send--start "od -An -tx1 | tr -s ' \\n' ' '" :coding (car c))))
        (process-send-string proc (nth 1 c))
        (process-send-eof proc)
        (send--ended proc)
        (check (equal (list (car c) (send--out proc)) (list (car c) (concat (nth 2 c) " ")))))
      (setq cases (cdr cases))))
  ;; A region, the gap inside it, from a multibyte buffer.
  (let ((proc (send--start "cat" :coding 'utf-8-unix)))
    (save-current-buffer
      (set-buffer (get-buffer-create "send-region"))
      (insert "one ärger three")
      (goto-char 6)
      (insert "X")
      (process-send-region proc 3 12)
      (process-send-region proc 1 1))
    (process-send-eof proc)
    (send--ended proc)
    (check (equal (send--out proc) "e äXrger "))))

;;; process_send_eof_test.ol ends here
