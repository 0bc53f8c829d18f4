;; x11:
;;; xsmfns_test.ol --- joining an X session: a test manager's requests  -*- lexical-binding: t -*-

;; The manager (test/x11/sm_test_manager.cc, on libSM's manager side)
;; prints a line for each thing its client does and sends a request for each
;; command it reads.  The client is an editor in a batch child, whose
;; environment names the manager: it reports on standard error what reaches
;; it, and takes the byte c (n) on its input to make the save cancel (not).

(defvar sm--program (expand-file-name invocation-name invocation-directory))
(defvar sm--dir
  (let ((dir (file-name-as-directory (make-temp-name (expand-file-name "sm-test" (or (getenv-internal "TMPDIR") "/tmp/"))))))
    (make-directory dir)
    dir))
(setq process-environment (cons (concat "ICEAUTHORITY=" sm--dir "ice-authority") process-environment))

(defun sm--prefix-p (prefix string)
  (and (>= (length string) (length prefix)) (string-equal prefix (substring string 0 (length prefix)))))

(defun sm--match (n string) (substring string (match-beginning n) (match-end n)))

(defun sm--buffer-text (buffer)
  "BUFFER's text without the line its standard-error pipe adds when it ends."
  (save-current-buffer
    (set-buffer buffer)
    (let ((text (buffer-string)))
      (if (string-match "\n?Process [^\n]* finished\n\\'" text) (substring text 0 (match-beginning 0)) text))))

;; Each stream is (BUFFER . CONSUMED): the text read so far and how much of it was taken.
(defun sm--lines-until (stream regexp)
  "The lines of STREAM up to the first that matches REGEXP, taken from it;
nil when none comes within some seconds."
  (let ((n 0) (lines nil))
    (while (and (not lines) (< n 200))
      (let* ((text (sm--buffer-text (car stream)))
             (start (cdr stream)) (end nil) (taken nil) (found nil))
        (while (and (not found) (setq end (string-search "\n" text start)))
          (let ((line (substring text start end)))
            (setq taken (cons line taken) start (1+ end))
            (if (string-match regexp line) (setq found t))))
        (if found
            (progn (setcdr stream start) (setq lines (nreverse taken)))
          (accept-process-output nil 0.05)
          (setq n (1+ n)))))
    lines))

(defun sm--last (list) (car (sm--last-pair list)))
(defun sm--last-pair (list) (while (cdr list) (setq list (cdr list))) list)

(defun sm--output (program &rest args)
  (let ((b (get-buffer-create (generate-new-buffer-name " sm-out"))))
    (save-current-buffer
      (set-buffer b)
      (apply #'call-process program nil b nil args)
      (prog1 (buffer-string) (kill-buffer b)))))

(defvar sm--manager-out (cons (get-buffer-create " sm-manager") 0))
(defvar sm--manager
  (make-process :name "sm" :connection-type 'pipe :buffer (car sm--manager-out)
                :command (list (expand-file-name "sm-test-manager" invocation-directory))
                :sentinel #'ignore))
(defvar sm--address
  (let ((line (sm--last (sm--lines-until sm--manager-out "^address "))))
    (and line (substring line 8))))

(defun sm--send (command)
  (process-send-string sm--manager (concat command "\n")))

(defconst sm--client-form
  '(progn
     (defvar sm-cancel nil)
     (defun sm-say (text) (princ (concat text (string 10)) #'external-debugging-output))
     (defun rerid-session-save () (sm-say "saving") sm-cancel)
     (defun sm-record (event)
       (interactive "e")
       (sm-say (format "event %S" event))
       (handle-save-session event))
     (define-key special-event-map [save-session] #'sm-record)
     (x-open-connection (getenv-internal "DISPLAY"))
     (sm-say (format "joined %S %s" x-session-id
                     (frame-parameter (x-create-frame '((name . "sm-client"))) 'outer-window-id)))
     ;; Waiting for processes reads the manager; reading input runs its events.
     (while t
       (accept-process-output nil 0.05)
       (let ((e (read-event nil nil 0.01)))
         (cond ((eq e ?c) (setq sm-cancel t) (sm-say "cancel t"))
               ((eq e ?n) (setq sm-cancel nil) (sm-say "cancel nil")))))))

(defun sm--start-client (form environment)
  "Start FORM in a batch child with ENVIRONMENT entries added, in `sm--dir';
its process and its standard-error stream."
  (let* ((stream (cons (get-buffer-create (generate-new-buffer-name " sm-client")) 0))
         (process-environment (append environment process-environment))
         (default-directory sm--dir)
         (proc (make-process :name "sm-client" :connection-type 'pipe
                             :command (list sm--program "--batch" "--eval" (prin1-to-string form))
                             :buffer (get-buffer-create " sm-client-out") :sentinel #'ignore
                             :stderr (car stream))))
    (cons proc stream)))

(defun sm--wait-exit (proc)
  (let ((n 0))
    (while (and (memq (process-status proc) '(run open)) (< n 200))
      (accept-process-output nil 0.05)
      (setq n (1+ n)))
    (process-status proc)))

(defvar sm--client (sm--start-client sm--client-form (list (concat "SESSION_MANAGER=" sm--address))))
(defvar sm--client-out (cdr sm--client))

(define-test session-joined
  (check (stringp sm--address))
  (check (equal (sm--lines-until sm--manager-out "^registered ") '("registered test-id-1")))
  (let ((joined (sm--last (sm--lines-until sm--client-out "^joined "))))
    (check (string-match "^joined \"test-id-1\" \\([0-9]+\\)$" joined))
    ;; The leader carries the id and the resource names; the frame names the leader.
    (let ((leader (sm--output "xprop" "-id" (sm--match 1 joined) "WM_CLIENT_LEADER")))
      (check (string-match "window id # \\(0x[0-9a-f]+\\)" leader))
      (let ((id (sm--match 1 leader)))
        (check (equal (sm--output "xprop" "-id" id "SM_CLIENT_ID") "SM_CLIENT_ID(STRING) = \"test-id-1\"\n"))
        (check (equal (sm--output "xprop" "-id" id "WM_CLASS") "WM_CLASS(STRING) = \"rerid\", \"Rerid\"\n"))))))

(defun sm--properties (lines)
  (let ((props nil))
    (dolist (line lines)
      (if (sm--prefix-p "prop " line) (setq props (cons (substring line 5) props))))
    (nreverse props)))

(define-test save-without-shutdown-is-answered-at-once
  (sm--send "save-local")
  (let ((lines (sm--lines-until sm--manager-out "^save-done"))
        (cwd (directory-file-name sm--dir)))
    (check (equal (sm--properties lines)
                  (list (concat "CloneCommand LISTofARRAY8 " sm--program)
                        (concat "Program ARRAY8 " invocation-name)
                        (concat "UserID ARRAY8 " (user-login-name))
                        (concat "CurrentDirectory ARRAY8 " cwd)
                        (concat "RestartCommand LISTofARRAY8 " sm--program "|--smid=test-id-1|--no-splash|--chdir="
                                cwd "|--batch|--eval|" (prin1-to-string sm--client-form)))))
    (check (equal (nthcdr 5 lines) '("properties-set 5" "save-done 1"))))
  ;; A shutdown that allows only error dialogs is answered at once too.
  (sm--send "save-shutdown-errors")
  (check (equal (nthcdr 5 (sm--lines-until sm--manager-out "^save-done")) '("properties-set 5" "save-done 1")))
  ;; Neither reached Lisp: the next thing the client says is the answer to c.
  (process-send-string (car sm--client) "c")
  (check (equal (sm--lines-until sm--client-out "^cancel") '("cancel t")))
  (process-send-string (car sm--client) "n")
  (check (equal (sm--lines-until sm--client-out "^cancel") '("cancel nil"))))

(define-test save-at-shutdown-asks-through-an-event
  (dolist (row '(("n" "cancel nil" "interact-done 0") ("c" "cancel t" "interact-done 1")))
    (process-send-string (car sm--client) (nth 0 row))
    (check (equal (sm--lines-until sm--client-out "^cancel") (list (nth 1 row))))
    (sm--send "save-shutdown-any")
    (check (equal (nthcdr 5 (sm--lines-until sm--manager-out "^interact-request"))
                  '("properties-set 5" "interact-request")))
    (check (equal (sm--lines-until sm--client-out "^saving") '("event (save-session nil)" "saving")))
    (check (equal (sm--lines-until sm--manager-out "^save-done") (list (nth 2 row) "save-done 1")))))

(define-test die-ends-the-editor-unsaved
  (sm--send "die")
  (check (equal (sm--lines-until sm--client-out "^event") '("event (save-session t)")))
  (check (eq (sm--wait-exit (car sm--client)) 'exit))
  (check (eql (process-exit-status (car sm--client)) 0))
  (check-not (string-search "saving" (substring (sm--buffer-text (car sm--client-out)) (cdr sm--client-out))))
  (check (equal (sm--lines-until sm--manager-out "^closed") '("closed"))))

(defun sm--run-client (form environment)
  "FORM's exit status and standard error in a batch child."
  (let ((client (sm--start-client form environment)))
    (sm--wait-exit (car client))
    (while (accept-process-output (car client) 0.05))
    (list (process-exit-status (car client)) (sm--buffer-text (car (cdr client))))))

(define-test without-a-manager-nothing-changes
  (let ((result (sm--run-client
                 '(progn
                    (x-open-connection (getenv-internal "DISPLAY"))
                    ;; The toolkit names the frame's shell as its leader: no session id on it.
                    (let* ((wid (frame-parameter (x-create-frame '((name . "no-sm"))) 'outer-window-id))
                           (b (get-buffer-create "xprop")))
                      (set-buffer b)
                      (call-process "xprop" nil b nil "-id" wid "WM_CLIENT_LEADER")
                      (let ((leader (and (string-match "window id # \\(0x[0-9a-f]+\\)" (buffer-string))
                                         (substring (buffer-string) (match-beginning 1) (match-end 1)))))
                        (erase-buffer)
                        (call-process "xprop" nil b nil "-id" (or leader wid) "SM_CLIENT_ID"))
                      (princ (format "%S %s" x-session-id (buffer-string)) #'external-debugging-output)))
                 '("SESSION_MANAGER"))))
    (check (equal result '(0 "nil SM_CLIENT_ID:  not found.\n"))))
  ;; Without a working directory the editor says why it stays out.
  (let* ((gone (file-name-as-directory (concat sm--dir "gone")))
         (result (progn
                   (make-directory gone)
                   (let ((sm--dir gone))
                     (sm--run-client `(progn (delete-directory ,gone)
                                             (x-open-connection (getenv-internal "DISPLAY"))
                                             (princ (format "id %S\n" x-session-id) #'external-debugging-output))
                                     (list (concat "SESSION_MANAGER=" sm--address)))))))
    (check (eql (nth 0 result) 0))
    (check (string-match "\\`Disabling session management due to pwd error: .*\nid nil\n\\'" (nth 1 result)))))

;;; xsmfns_test.ol ends here
