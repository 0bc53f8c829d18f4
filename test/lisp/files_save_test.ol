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

;;; files_save_test.ol ends here
