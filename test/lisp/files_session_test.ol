;;; files_session_test.ol --- keys typed to a session: editing, saving, leaving, locks  -*- lexical-binding: t -*-

;; Each case runs a batch rerid that visits a file and reads the typed keys,
;; then the answers to its questions, from its standard input.

(load (concat harness-fixtures "fileio-helpers.ol") nil t)

(defvar fst-dir (format "/tmp/rerid-files-session-%d/" (rerid-pid)))

(defun fst-name (name) (expand-file-name name fst-dir))

(defun fst-fresh (text)
  "An empty test directory with the file \"f.txt\" holding TEXT; its name."
  (if (file-exists-p fst-dir) (delete-directory fst-dir t))
  (make-directory fst-dir)
  (fio-put (fst-name "f.txt") text)
  (fst-name "f.txt"))

(defun fst-session (input &optional setup)
  "Run a session on f.txt reading INPUT, after the form SETUP: (STATUS OUTPUT)."
  (let ((keys (fst-name "keys")))
    (fio-put keys input)
    (save-current-buffer
      (set-buffer (get-buffer-create " fst-output"))
      (erase-buffer)
      (let ((status (call-process (expand-file-name invocation-name invocation-directory) keys '(t t) nil
                                  "--batch" (fst-name "f.txt") "--eval"
                                  (prin1-to-string (list 'progn setup '(recursive-edit))))))
        (delete-file keys)
        (prog1 (list status (buffer-string)) (kill-buffer (current-buffer)))))))

(define-test typed-keys
  ;; Each row: the keys and answers typed, the exit status, the file's text
  ;; after the session, and whether FILE~ was made.  The file starts as
  ;; "hello\nworld\n".
  (dolist (row '(;; Typing inserts; C-a, C-d, C-n, C-e move and delete; C-x C-s saves.
                 ("XY\C-a\C-d\C-n\C-e!\C-x\C-s\C-x\C-c" 0 "Yhello\nworld!\n" t)
                 ;; RET and DEL; C-/ is C-_ on a terminal and undoes the last change.
                 ("ab\r\d\dc\C-_\C-x\C-s\C-x\C-c" 0 "ahello\nworld\n" t)
                 ;; M-> and M-< go to the ends; C-f and C-b step over characters.
                 ("\e>\C-bZ\e<\C-f\C-fQ\C-x\C-s\C-x\C-c" 0 "heQllo\nworldZ\n" t)
                 ;; C-x C-c with a change: y saves it.
                 ("A\C-x\C-cy\n" 0 "Ahello\nworld\n" t)
                 ;; n, then yes to leaving anyway: the file is as it was.
                 ("A\C-x\C-cn\nyes\n" 0 "hello\nworld\n" nil)
                 ;; n and no: the session goes on, and a later save writes.
                 ("A\C-x\C-cn\nno\n\C-x\C-s\C-x\C-c" 0 "Ahello\nworld\n" t)
                 ;; C-s reads a string and moves past it.
                 ("\C-sor\rX\C-x\C-s\C-x\C-c" 0 "hello\nworXld\n" t)))
    (let* ((file (fst-fresh "hello\nworld\n"))
           (got (fst-session (car row))))
      (check (equal (list (car row) (car got) (fio-bytes file) (file-exists-p (concat file "~")))
                    (list (car row) (nth 1 row) (nth 2 row) (nth 3 row))))
      ;; No session leaves a lock behind.
      (check-not (file-symlink-p (fst-name ".#f.txt"))))))

(define-test nothing-to-save
  (let* ((file (fst-fresh "same\n"))
         (got (fst-session "\C-x\C-s\C-x\C-c")))
    (check (equal (car got) 0))
    (check (string-search "No changes need saving" (nth 1 got)))
    (check-not (file-exists-p (concat file "~")))))

(define-test another-session-holds-the-lock
  ;; Each row: the answer to the lock question, then what follows it; the
  ;; exit status, the file's text, and whose lock is left.  Quitting is an
  ;; error, which ends a batch session.
  (dolist (row '(("q\n\C-x\C-c" 255 "old\n" "other@elsewhere.4242")
                 ("s\n\C-x\C-cn\nyes\n" 0 "old\n" nil)
                 ("s\n\C-x\C-s\C-x\C-c" 0 "Zold\n" nil)))
    (let* ((file (fst-fresh "old\n"))
           (lock (fst-name ".#f.txt")))
      (make-symbolic-link "other@elsewhere.4242" lock)
      (let ((got (fst-session (concat "Z" (car row)))))
        (check (string-search "f.txt is locked by other@elsewhere (pid 4242)" (nth 1 got)))
        (check (equal (list (car row) (car got) (fio-bytes file) (file-symlink-p lock))
                      (cons (car row) (cdr row))))))))

(define-test file-changed-on-disk
  ;; The file's time moves after it was read: the first change asks, and a
  ;; no is an error, which ends a batch session.  A yes lets the change
  ;; in, and the save asks again before it writes over the file.
  (dolist (row '(("n\C-x\C-c" 255 "old\n")
                 ("y\C-x\C-sy\C-x\C-c" 0 "Zold\n")))
    (let* ((file (fst-fresh "old\n"))
           (got (fst-session (concat "Z" (car row)) `(set-file-times ,file 0))))
      (check (string-search "f.txt changed on disk" (nth 1 got)))
      (check (equal (list (car row) (car got) (fio-bytes file)) row)))))

;;; files_session_test.ol ends here
