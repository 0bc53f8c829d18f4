;;; files_save_test.ol --- visiting files, and saving that never loses the old text  -*- lexical-binding: t -*-

(load (concat harness-fixtures "fileio-helpers.ol") nil t)

(defvar files-save-dir (format "/tmp/rerid-files-save-test-%d/" (rerid-pid)))

(defun files-save-name (name)
  (expand-file-name name files-save-dir))

(defun files-save-fresh ()
  "An empty test directory, and no buffer visiting a file in it."
  (dolist (buffer (buffer-list))
    (let ((file (buffer-file-name buffer)))
      (when (and file (eq t (compare-strings files-save-dir nil nil file 0 (length files-save-dir))))
        (save-current-buffer (set-buffer buffer) (set-buffer-modified-p nil))
        (kill-buffer buffer))))
  (if (file-exists-p files-save-dir) (delete-directory files-save-dir t))
  (make-directory files-save-dir))

(defun files-save-inode (file) (nth 10 (file-attributes file)))

(defun files-save-append-and-save (file text)
  "Visit FILE, add TEXT at its end and save it; the buffer."
  (let ((buffer (find-file-noselect file)))
    (save-current-buffer
      (set-buffer buffer)
      (goto-char (point-max))
      (insert text)
      (save-buffer))
    buffer))

(defun files-save-fresh-buffers ()
  "Kill the buffers visiting files of the test directory, keeping the files."
  (dolist (buffer (buffer-list))
    (let ((file (buffer-file-name buffer)))
      (when (and file (eq t (compare-strings files-save-dir nil nil file 0 (length files-save-dir))))
        (kill-buffer buffer)))))

(define-test visiting
  (files-save-fresh)
  (let ((file (files-save-name "notes.txt"))
        (other (files-save-name "sub/notes.txt")))
    (make-directory (files-save-name "sub"))
    (fio-put file "first\nsecond\n")
    (fio-put other "x\n")
    (let ((a (find-file-noselect file))
          (b (find-file-noselect other)))
      ;; One buffer per file, named after it.
      (check (eq (find-file-noselect file) a))
      (check (eq (find-file-noselect (files-save-name "./sub/../notes.txt")) a))
      (check (equal (mapcar #'buffer-name (list a b)) '("notes.txt" "notes.txt<2>")))
      (save-current-buffer
        (set-buffer a)
        (check (equal (list buffer-file-name buffer-file-truename (buffer-string) (point))
                      (list file file "first\nsecond\n" 1)))
        (check (equal buffer-auto-save-file-name (files-save-name "#notes.txt#")))
        (check (verify-visited-file-modtime))
        (check-not (buffer-modified-p))
        ;; The lock comes with the first change and goes with the save.
        (check-not (file-locked-p file))
        (insert "0")
        (check (eq (file-locked-p file) t))
        (save-buffer)
        (check-not (file-locked-p file))))
    ;; A file not there yet is an empty buffer visiting it.
    (let ((new (find-file-noselect (files-save-name "new.txt"))))
      (check (equal (list (buffer-file-name new) (buffer-size new))
                    (list (files-save-name "new.txt") 0))))
    (check-error file-error (find-file-noselect files-save-dir))))

(define-test save-keeps-the-old-file
  (files-save-fresh)
  (let ((file (files-save-name "plain.txt")))
    (fio-put file "old text\n")
    (set-file-modes file #o640)
    (let ((inode (files-save-inode file))
          (buffer (files-save-append-and-save file "more\n")))
      (check (equal (fio-bytes file) "old text\nmore\n"))
      ;; The new text is a new file renamed over the old one, which is FILE~.
      (check (equal (fio-bytes (concat file "~")) "old text\n"))
      (check (equal (files-save-inode (concat file "~")) inode))
      (check-not (equal (files-save-inode file) inode))
      (check (= (file-modes file) #o640))
      (save-current-buffer
        (set-buffer buffer)
        (check-not (buffer-modified-p))
        (check (verify-visited-file-modtime))
        ;; FILE~ is made by the first save of the session only.
        (insert "again\n")
        (save-buffer)
        (check (equal (fio-bytes (concat file "~")) "old text\n"))
        (check (equal (fio-bytes file) "old text\nmore\nagain\n")))
      ;; Nothing is left beside it: no temporary file and no lock.
      (check (equal (directory-files files-save-dir nil "\\`[^.]") '("plain.txt" "plain.txt~"))))))

(define-test save-through-links
  (files-save-fresh)
  (make-directory (files-save-name "real"))
  (let ((target (files-save-name "real/data.txt"))
        (link (files-save-name "link.txt"))
        (twin (files-save-name "twin.txt")))
    (fio-put target "linked\n")
    (make-symbolic-link target link)
    (files-save-append-and-save link "via link\n")
    ;; The link stays a link; its target has the new text.
    (check (equal (file-symlink-p link) target))
    (check (equal (fio-bytes target) "linked\nvia link\n"))
    (check (equal (fio-bytes (concat link "~")) "linked\n"))
    (check (equal (directory-files (files-save-name "real") nil "\\`[^.]") '("data.txt")))
    ;; Neither the link's name nor its target's is left locked.
    (check-not (file-symlink-p (files-save-name "real/.#data.txt")))
    (check-not (file-symlink-p (files-save-name ".#link.txt")))
    ;; A file with another name is written in place, so both names see the text.
    (add-name-to-file target twin)
    (files-save-fresh-buffers)
    (files-save-append-and-save twin "in place\n")
    (check (equal (fio-bytes target) "linked\nvia link\nin place\n"))
    (check (equal (files-save-inode twin) (files-save-inode target)))
    (check (equal (fio-bytes (concat twin "~")) "linked\nvia link\n"))))

(define-test save-keeps-the-coding
  (files-save-fresh)
  ;; Each row: the file's bytes, their coding, and the bytes of the text added;
  ;; the save writes the old bytes and the added ones, both in that coding.
  (dolist (row '(("caf\303\251\n\316\261\316\262\316\263 \342\202\254\n" utf-8 "\343\201\202")
                 ("na\357ve caf\351\n" iso-latin-1 "\351t\351")))
    (let ((file (files-save-name "coded.txt"))
          (old (car row)) (added (nth 2 row)))
      (files-save-fresh-buffers)
      (fio-put file old)
      (files-save-append-and-save file (decode-coding-string added (nth 1 row)))
      (check (equal (list old (fio-bytes file)) (list old (concat old added))))
      (check (equal (fio-bytes (concat file "~")) old))
      (delete-file (concat file "~")))))

(define-test nothing-to-save
  (files-save-fresh)
  (let ((file (files-save-name "same.txt")))
    (fio-put file "same\n")
    (let ((buffer (find-file-noselect file)))
      (save-current-buffer
        (set-buffer buffer)
        (save-buffer)
        ;; An unchanged buffer writes nothing, and so makes no FILE~.
        (check-not (file-exists-p (concat file "~")))))))

(define-test full-file-system
  (files-save-fresh)
  (let ((mount (files-save-name "small")))
    (make-directory mount)
    (unless (and (eq 0 (call-process "mount" nil nil nil "-t" "tmpfs" "-o" "size=1m" "tmpfs" mount)))
      (harness-skip "cannot mount a small file system here (root and tmpfs are needed)"))
    (unwind-protect
        (let* ((file (expand-file-name "kept.txt" mount))
               (old (make-string 17000 ?o)))
          (fio-put file old)
          (let ((buffer (find-file-noselect file)))
            (save-current-buffer
              (set-buffer buffer)
              (erase-buffer)
              (insert (make-string 1500000 ?n))
              (check-error file-error (save-buffer))
              ;; The old file is as it was, nothing else is left, and the
              ;; buffer still has its changes, its lock and its file's time.
              (check (equal (fio-bytes file) old))
              (check (equal (directory-files mount nil "\\`[^.]") '("kept.txt" "kept.txt~")))
              (check (buffer-modified-p))
              (check (eq (file-locked-p file) t))
              (check (verify-visited-file-modtime))
              (set-buffer-modified-p nil))
            (kill-buffer buffer)))
      (call-process "umount" nil nil nil mount))))

(define-test failed-backup-copy-keeps-the-older-one
  ;; A file with a second name is backed up by a copy; a copy that runs out
  ;; of room leaves the older FILE~ whole, the file as it was, no stray
  ;; file, and an error naming the file that was not saved.
  (files-save-fresh)
  (let ((mount (files-save-name "full")))
    (make-directory mount)
    (unless (eq 0 (call-process "mount" nil nil nil "-t" "tmpfs" "-o" "size=256k" "tmpfs" mount))
      (harness-skip "cannot mount a small file system here (root and tmpfs are needed)"))
    (unwind-protect
        (let* ((file (expand-file-name "data.txt" mount))
               (text (make-string 100000 ?d))
               (older (make-string 60000 ?b)))
          (fio-put file text)
          (fio-put (concat file "~") older)
          (add-name-to-file file (expand-file-name "other-name" mount))
          ;; Room for a little, not for a copy of the file.
          (fio-put (expand-file-name "filler" mount) (make-string 70000 ?f))
          (let ((buffer (find-file-noselect file)))
            (save-current-buffer
              (set-buffer buffer)
              (insert "x")
              (let ((err (condition-case err (progn (save-buffer) nil) (file-error err))))
                (check (equal (list (car err) (nth 3 err)) (list 'file-error file))))
              (check (equal (fio-bytes (concat file "~")) older))
              (check (equal (fio-bytes file) text))
              (check (equal (directory-files mount nil "\\`[^.]")
                            '("data.txt" "data.txt~" "filler" "other-name")))
              (check-not (directory-files mount nil "\\`\\.data"))
              (set-buffer-modified-p nil))
            (kill-buffer buffer)))
      (call-process "umount" nil nil nil mount))))

(defun files-save--answering (keys thunk)
  "Call THUNK with KEYS, a list of events, read before any other input; the
questions it asked, as their prompts."
  (let ((shipped (symbol-function 'read-event)) (asked nil))
    (fset 'read-event (lambda (&optional prompt &rest args)
                        (setq asked (cons prompt asked))
                        (apply shipped nil args)))
    (unwind-protect
        (let ((unread-command-events keys) (inhibit-message t)) (funcall thunk))
      (fset 'read-event shipped))
    (nreverse asked)))

(define-test save-asks-when-the-file-changed
  ;; Another program writes the file after the buffer read it: saving asks,
  ;; a no leaves the other program's bytes, a yes writes the buffer's.
  (dolist (row '((?n "theirs\n") (?y "mine\nold\n")))
    (files-save-fresh)
    (let* ((file (files-save-name "shared.txt"))
           (buffer (progn (fio-put file "old\n") (find-file-noselect file))))
      (save-current-buffer
        (set-buffer buffer)
        (insert "mine\n")
        (fio-put file "theirs\n")
        (set-file-times file (time-add nil 10))
        (let ((asked (files-save--answering (list (car row)) #'save-buffer)))
          (check (string-search "shared.txt changed on disk" (car asked)))
          (check (equal (list (car row) (fio-bytes file)) row)))
        (set-buffer-modified-p nil))
      (kill-buffer buffer))))

(define-test write-protected-files
  ;; A file nobody may write is visited read-only; once made writable with
  ;; C-x C-q, saving asks; a yes writes it and keeps its modes.
  (files-save-fresh)
  (let ((file (files-save-name "ro.txt")))
    (fio-put file "fixed\n")
    (set-file-modes file #o444)
    (let ((buffer (find-file-noselect file)))
      (save-current-buffer
        (set-buffer buffer)
        (check buffer-read-only)
        (check-error buffer-read-only (insert "x"))
        (let ((inhibit-message t)) (call-interactively (key-binding "\C-x\C-q")))
        (check-not buffer-read-only)
        (insert "x")
        (check (string-search "ro.txt is write-protected"
                              (car (files-save--answering '(?n) #'save-buffer))))
        (check (equal (fio-bytes file) "fixed\n"))
        (files-save--answering '(?y) #'save-buffer)
        (check (equal (fio-bytes file) "xfixed\n"))
        (check (= (file-modes file) #o444))
        (check-not (buffer-modified-p)))
      (kill-buffer buffer))))

(define-test visiting-what-is-not-a-file
  (files-save-fresh)
  (check (equal (fio-error (lambda () (find-file-noselect (files-save-name "nodir/"))))
                (list 'file-error "Not a file name, it ends in a slash" (files-save-name "nodir/"))))
  (check (equal (car (fio-error (lambda () (find-file-noselect files-save-dir)))) 'file-error)))

(define-test auto-saved-text
  ;; Text auto-saved after the last save is reported on visiting and
  ;; brought back by recover-this-file; the next save removes the file.
  (files-save-fresh)
  (let ((file (files-save-name "draft.txt"))
        (auto (files-save-name "#draft.txt#")))
    (fio-put file "saved\n")
    (fio-put auto "saved\nand typed later\n")
    (set-file-times auto (time-add nil 10))
    (let* ((message-log-max t)
           (buffer (let ((inhibit-message t)) (find-file-noselect file))))
      (check (save-current-buffer
               (set-buffer "*Messages*")
               (string-search "draft.txt has newer auto-saved text; M-x recover-this-file"
                              (buffer-string))))
      (save-current-buffer
        (set-buffer buffer)
        (check (equal (files-save--answering '(?y) #'recover-this-file)
                      (list (concat "Recover the text auto-saved in " auto "? (y or n) "))))
        (check (equal (buffer-string) "saved\nand typed later\n"))
        (check (buffer-modified-p))
        (check (equal (fio-bytes file) "saved\n"))
        (let ((inhibit-message t)) (save-buffer))
        (check (equal (fio-bytes file) "saved\nand typed later\n"))
        (check-not (file-exists-p auto)))
      (kill-buffer buffer))))

;;; files_save_test.ol ends here
