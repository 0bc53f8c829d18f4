;;; files_test.ol --- making, deleting and copying directories, and the y-or-n question  -*- lexical-binding: t -*-

(defvar files-test-dir (format "/tmp/rerid-files-test-%d/" (rerid-pid)))
(defvar files-test-source (expand-file-name "pick.ol" harness-fixtures)
  "A file with contents, to copy into the trees the tests make.")

(defun files-test-name (name)
  (expand-file-name name files-test-dir))

(defun files-test-fresh ()
  "An empty test directory."
  (if (file-exists-p files-test-dir) (delete-directory files-test-dir t))
  (make-directory files-test-dir))

(defun files-test-tree ()
  "A tree of a file, a nested directory and links inside and out of it."
  (files-test-fresh)
  (make-directory (files-test-name "tree/a/b") t)
  (copy-file files-test-source (files-test-name "tree/file"))
  (copy-file files-test-source (files-test-name "tree/a/b/deep"))
  (make-symbolic-link "b/deep" (files-test-name "tree/a/to-deep"))
  (make-directory (files-test-name "outside"))
  (copy-file files-test-source (files-test-name "outside/keep"))
  (make-symbolic-link (files-test-name "outside") (files-test-name "tree/to-outside")))

(define-test make-directory
  (files-test-fresh)
  ;; Without PARENTS the parent must exist and the directory must not.
  (check-error file-missing (make-directory (files-test-name "x/y/z")))
  (check-not (make-directory (files-test-name "x")))
  (check-error file-already-exists (make-directory (files-test-name "x")))
  ;; With them every missing level is made, and an existing one is no error.
  (check-not (make-directory (files-test-name "x/y/z/") t))
  (check (file-directory-p (files-test-name "x/y/z")))
  (check (eq (make-directory (files-test-name "x/y") t) t))
  (copy-file files-test-source (files-test-name "plain"))
  (check-error file-already-exists (make-directory (files-test-name "plain/sub") t))
  (check-error file-already-exists (make-directory (files-test-name "plain") t))
  (let ((default-directory files-test-dir))
    (make-directory "relative/name" t)
    (check (file-directory-p (files-test-name "relative/name")))))

(define-test delete-file-and-directory
  (files-test-tree)
  (check-not (delete-file (files-test-name "tree/file")))
  (check-not (file-exists-p (files-test-name "tree/file")))
  (check-not (delete-file (files-test-name "tree/file")))  ; missing: no error
  (check-error file-error (delete-directory (files-test-name "tree")))
  ;; Recursively, links go as links: what they point to stays.
  (check-not (delete-directory (files-test-name "tree") t))
  (check-not (file-exists-p (files-test-name "tree")))
  (check (file-exists-p (files-test-name "outside/keep")))
  ;; A link to a directory is not entered, even recursively.
  (make-symbolic-link (files-test-name "outside") (files-test-name "link-dir"))
  (check-error file-error (delete-directory (files-test-name "link-dir") t))
  (check (file-exists-p (files-test-name "outside/keep")))
  (delete-file (files-test-name "link-dir"))
  (check-not (file-symlink-p (files-test-name "link-dir"))))

(define-test copy-directory
  (files-test-tree)
  (set-file-modes (files-test-name "tree/a") #o750)
  (set-file-times (files-test-name "tree/a") '(1000 0))
  ;; To a new name: the copy is that name.
  (check-not (copy-directory (files-test-name "tree") (files-test-name "copy") t))
  (check (equal (directory-files (files-test-name "copy"))
                '("." ".." "a" "file" "to-outside")))
  (check (equal (file-symlink-p (files-test-name "copy/a/to-deep")) "b/deep"))
  (check (equal (file-symlink-p (files-test-name "copy/to-outside")) (files-test-name "outside")))
  (check (file-regular-p (files-test-name "copy/a/b/deep")))
  (check (= (file-modes (files-test-name "copy/a")) #o750))
  (check (equal (nth 5 (file-attributes (files-test-name "copy/a")))
                (nth 5 (file-attributes (files-test-name "tree/a")))))
  (check (equal (nth 7 (file-attributes (files-test-name "copy/file")))
                (nth 7 (file-attributes files-test-source))))
  ;; Into an existing directory named as one: inside it, under its own name.
  (make-directory (files-test-name "into"))
  (copy-directory (files-test-name "tree/a") (files-test-name "into/"))
  (check (file-regular-p (files-test-name "into/a/b/deep")))
  ;; With COPY-CONTENTS the contents land in the target itself.
  (copy-directory (files-test-name "tree/a") (files-test-name "contents/") nil nil t)
  (check (file-regular-p (files-test-name "contents/b/deep")))
  (check-not (file-exists-p (files-test-name "contents/a")))
  ;; Missing parents are made only when asked for.
  (check-error file-missing (copy-directory (files-test-name "tree/a") (files-test-name "p/q/r")))
  (copy-directory (files-test-name "tree/a") (files-test-name "p/q/r") nil t)
  (check (file-regular-p (files-test-name "p/q/r/b/deep")))
  (delete-directory files-test-dir t))

;; One key answers; the keys come from `unread-command-events', and each
;; prompt shown is recorded.
(define-test y-or-n-p
  (let ((shipped (symbol-function 'read-event)) (prompts nil))
    (fset 'read-event (lambda (&optional prompt &rest args)
                        (setq prompts (cons prompt prompts))
                        (apply shipped nil args)))
    (unwind-protect
        (progn
          ;; Each row: the keys typed, the answer, and how many keys it took.
          (dolist (row '(((?y) t 1) ((?Y) t 1) ((?\s) t 1) ((?n) nil 1) ((?N) nil 1) ((?\d) nil 1)
                         ((backspace) nil 1) ((?x ?\r ?y) t 3) ((select-window ?n) nil 2)))
            (setq prompts nil)
            (let ((unread-command-events (append (car row) '(?z))))
              (check (equal (list (car row) (y-or-n-p "Go?") (length prompts) unread-command-events)
                            (list (car row) (nth 1 row) (nth 2 row) '(?z))))))
          ;; A space goes between the question and its choices; a key that is no
          ;; answer asks again with a reminder, an event that is no key does not.
          (setq prompts nil)
          (let ((unread-command-events (list ?q 'mouse-movement ?y)))
            (y-or-n-p "Go? "))
          (check (equal (reverse prompts)
                        '("Go? (y or n) " "Please answer y or n.  Go? (y or n) "
                          "Please answer y or n.  Go? (y or n) ")))
          (let ((unread-command-events (list ?\C-g)))
            (check (equal (condition-case err (y-or-n-p "Go?") (quit err)) '(quit)))))
      (fset 'read-event shipped))))

;;; files_test.ol ends here
