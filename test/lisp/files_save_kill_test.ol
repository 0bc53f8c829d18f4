;;; files_save_kill_test.ol --- a save killed at any moment leaves the old file or the new  -*- lexical-binding: t -*-

;; A batch rerid visits a 50 MB file, replaces its text and saves it; it is
;; killed with signal 9 at a random moment of the save.  The file must then
;; hold exactly the old bytes or exactly the new ones.

(defvar fsk-dir (format "/tmp/rerid-files-save-kill-%d/" (rerid-pid)))
(defconst fsk-old-size 50000000)
(defconst fsk-new-size 50001000)
(defconst fsk-trials 20)

(defun fsk-name (name) (expand-file-name name fsk-dir))

(defun fsk-make (file char size)
  "Make FILE hold SIZE bytes of CHAR."
  (call-process "sh" nil nil nil "-c"
                (format "head -c %d /dev/zero | tr '\\000' '%c' > '%s'" size char file)))

(defun fsk-same-p (a b)
  "Non-nil when the files A and B hold the same bytes."
  (eq 0 (call-process "cmp" nil nil nil "-s" a b)))

(defun fsk-start (visit marker)
  "Start a batch rerid that visits VISIT, puts the new text in its buffer,
makes MARKER and saves."
  (make-process
   :name "fsk-save" :noquery t
   :command (list (expand-file-name invocation-name invocation-directory) "--batch" "--eval"
                  (prin1-to-string
                   `(progn (set-buffer (find-file-noselect ,visit))
                           (erase-buffer)
                           (insert (make-string ,fsk-new-size ?n))
                           (write-region "" nil ,marker nil 'quiet)
                           (save-buffer))))))

(defun fsk-wait (predicate seconds)
  "Wait until PREDICATE gives non-nil, at most SECONDS; its last value."
  (let ((end (+ (float-time) seconds)) (value nil))
    (while (and (not (setq value (funcall predicate))) (< (float-time) end))
      (accept-process-output nil 0.002))
    value))

(defun fsk-reset (visit target marker)
  "Put the old text back in TARGET and clear what a save left beside it."
  (copy-file (fsk-name "old.ref") target t)
  (dolist (file (list (concat visit "~") marker))
    (if (file-exists-p file) (delete-file file)))
  (dolist (file (directory-files (file-name-directory target) t "\\.new\\'"))
    (delete-file file)))

(defun fsk-trials (visit target)
  "Run the trials for VISIT, whose text is in TARGET: the list of the
outcomes, `old' or `new' for each whole file, `broken' otherwise."
  (let* ((marker (fsk-name "saving"))
         (process nil)
         (duration nil)
         (outcomes nil))
    ;; One save left to finish shows how long a save takes.
    (fsk-reset visit target marker)
    (setq process (fsk-start visit marker))
    (fsk-wait (lambda () (file-exists-p marker)) 120)
    (let ((start (float-time)))
      (fsk-wait (lambda () (memq (process-status process) (quote (exit signal)))) 120)
      (setq duration (- (float-time) start)))
    (check (fsk-same-p target (fsk-name "new.ref")))
    (dotimes (_ fsk-trials)
      (fsk-reset visit target marker)
      (setq process (fsk-start visit marker))
      (fsk-wait (lambda () (file-exists-p marker)) 120)
      ;; Anywhere from the start of the save to a little after its end.
      (sleep-for (* duration 1.2 (/ (random 1000) 1000.0)))
      (signal-process process 9)
      (fsk-wait (lambda () (memq (process-status process) (quote (exit signal)))) 60)
      (push (cond ((fsk-same-p target (fsk-name "old.ref")) 'old)
                  ((fsk-same-p target (fsk-name "new.ref")) 'new)
                  (t 'broken))
            outcomes))
    outcomes))

(define-test killed-saves
  (if (file-exists-p fsk-dir) (delete-directory fsk-dir t))
  (make-directory (fsk-name "real") t)
  (fsk-make (fsk-name "old.ref") ?o fsk-old-size)
  (fsk-make (fsk-name "new.ref") ?n fsk-new-size)
  (unwind-protect
      (progn
        ;; A plain file.
        (let ((outcomes (fsk-trials (fsk-name "plain.txt") (fsk-name "plain.txt"))))
          (check (equal (list 'plain (memq 'broken outcomes)) '(plain nil))))
        ;; A symbolic link, whose target is replaced in its own directory.
        (make-symbolic-link (fsk-name "real/data.txt") (fsk-name "link.txt"))
        (let ((outcomes (fsk-trials (fsk-name "link.txt") (fsk-name "real/data.txt"))))
          (check (equal (list 'link (memq 'broken outcomes)) '(link nil)))
          (check (equal (file-symlink-p (fsk-name "link.txt")) (fsk-name "real/data.txt")))))
    (delete-directory fsk-dir t)))

;;; files_save_kill_test.ol ends here
