;;; filecmds_test.ol --- writing a buffer under another name, inserting files, saving some  -*- lexical-binding: t -*-

(defvar fc-dir (make-temp-file-internal "/tmp/rerid-filecmds-" t "" nil))

(defun fc-file (name) (expand-file-name name fc-dir))

(defun fc-text (file)
  (save-current-buffer
    (set-buffer (get-buffer-create " fc-read"))
    (erase-buffer)
    (insert-file-contents file)
    (buffer-string)))

(defun fc-visit (name text)
  "Visit the file NAME of the test directory holding TEXT, as a buffer of its own."
  (write-region text nil (fc-file name) nil 'quiet)
  (let ((buffer (find-file-noselect (fc-file name))))
    (set-buffer buffer)
    buffer))

(defun fc-answering (answer thunk)
  "Call THUNK with every y-or-n question answered ANSWER; the questions asked, first first."
  (let ((asked nil) (saved (symbol-function 'y-or-n-p)))
    (fset 'y-or-n-p (lambda (prompt) (push prompt asked) answer))
    (unwind-protect (funcall thunk)
      (fset 'y-or-n-p saved))
    (nreverse asked)))

(define-test write-file-visits-the-new-name
  (let ((buffer (fc-visit "one.txt" "old text\n")))
    (goto-char (point-max))
    (insert "more\n")
    (write-file (fc-file "two.txt"))
    (check (equal (list (buffer-name) buffer-file-name (buffer-modified-p))
                  (list "two.txt" (fc-file "two.txt") nil)))
    (check (equal (fc-text (fc-file "two.txt")) "old text\nmore\n"))
    (check (equal (fc-text (fc-file "one.txt")) "old text\n"))
    ;; Saving later writes the new file.
    (insert "again\n")
    (save-buffer)
    (check (equal (fc-text (fc-file "two.txt")) "old text\nmore\nagain\n"))
    (check (equal (fc-text (fc-file "one.txt")) "old text\n"))
    (kill-buffer buffer)))

(define-test write-file-into-a-directory-and-over-a-file
  (make-directory (fc-file "sub"))
  (let ((buffer (fc-visit "three.txt" "three\n")))
    (write-file (file-name-as-directory (fc-file "sub")))
    (check (equal buffer-file-name (fc-file "sub/three.txt")))
    (check (equal (fc-text (fc-file "sub/three.txt")) "three\n"))
    ;; Over an existing file only when the answer is yes.
    (write-region "theirs\n" nil (fc-file "four.txt") nil 'quiet)
    (check (equal (fc-answering nil (lambda () (check-error user-error (write-file (fc-file "four.txt")))))
                  (list (format "File %s exists; overwrite? " (fc-file "four.txt")))))
    (check (equal (fc-text (fc-file "four.txt")) "theirs\n"))
    (check (equal buffer-file-name (fc-file "sub/three.txt")))
    (fc-answering t (lambda () (write-file (fc-file "four.txt"))))
    (check (equal (fc-text (fc-file "four.txt")) "three\n"))
    (kill-buffer buffer))
  ;; A buffer that visits no file yet.
  (set-buffer (get-buffer-create "fc-new"))
  (erase-buffer)
  (insert "new\n")
  (write-file (fc-file "five.txt"))
  (check (equal (list (buffer-name) (fc-text (fc-file "five.txt"))) '("five.txt" "new\n")))
  (kill-buffer (current-buffer)))

(define-test insert-file-leaves-the-mark-after-the-text
  (write-region "inserted\n" nil (fc-file "six.txt") nil 'quiet)
  (set-buffer (get-buffer-create "fc-insert"))
  (erase-buffer)
  (insert "ab")
  (goto-char 2)
  (insert-file (fc-file "six.txt"))
  (check (equal (list (buffer-string) (point) (mark t)) '("ainserted\nb" 2 11)))
  (check-error file-missing (insert-file (fc-file "none.txt")))
  (kill-buffer (current-buffer)))

(define-test save-some-buffers-asks-for-each
  (let ((a (fc-visit "a.txt" "a\n")) (b (fc-visit "b.txt" "b\n")))
    (dolist (buffer (list a b))
      (set-buffer buffer)
      (insert "changed "))
    ;; No to each: nothing saved, each asked about.
    (check (equal (length (fc-answering nil #'save-some-buffers)) 2))
    (check (equal (list (fc-text (fc-file "a.txt")) (fc-text (fc-file "b.txt"))) '("a\n" "b\n")))
    ;; With an argument, all saved unasked.
    (check (equal (fc-answering nil (lambda () (save-some-buffers t))) nil))
    (check (equal (list (fc-text (fc-file "a.txt")) (fc-text (fc-file "b.txt")))
                  '("changed a\n" "changed b\n")))
    (check (equal (fc-answering t #'save-some-buffers) nil))
    (kill-buffer a)
    (kill-buffer b)))

(define-test zz-clean-up
  (delete-directory fc-dir t)
  (check t))
