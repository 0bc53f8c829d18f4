;;; process_send_test.ol --- sending to children: queue order, encoding, end of file  -*- lexical-binding: t -*-

;; Every wait is bounded; children still running at the end of a test are deleted.

(defun send--ignore (&rest _) nil)

(defun send--wait-for (predicate proc)
  "Read output until PREDICATE holds, at most 10 s; return its value."
  (let ((n 0) (v nil))
    (while (and (< n 200) (not (setq v (funcall predicate))))
      (accept-process-output proc 0.05)
      (setq n (1+ n)))
    v))

(defun send--ended (proc)
  (send--wait-for (lambda () (memq (process-status proc) '(exit signal))) proc)
  ;; The status can come before the last output: read until none is left.
  (let ((n 0))
    (while (and (< n 100) (accept-process-output proc 0.05)) (setq n (1+ n)))))

(defun send--start (script &rest more)
  "sh -c SCRIPT on pipes; its output gathers in the returned process's plist :out."
  (let ((proc (apply #'make-process :name "send" :command (list "sh" "-c" script) :connection-type 'pipe
                     :sentinel #'send--ignore more)))
    (set-process-plist proc (list :out ""))
    (if (eq (process-filter proc) 'internal-default-process-filter)
        (set-process-filter proc (lambda (p s) (set-process-plist p (list :out (concat (send--out p) s))))))
    proc))

(defun send--out (proc) (plist-get (process-plist proc) :out))

(defun send--numbered (n)
  "N lines of 100 bytes, each starting with its number."
  (let ((i (1- n)) (lines nil) (pad (concat (make-string 93 ?.) "\n")))
    (while (>= i 0)
      (setq lines (cons (format "%06d" i) (cons pad lines)) i (1- i)))
    (apply #'concat lines)))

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
