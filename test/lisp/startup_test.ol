;;; startup_test.ol --- the start-up Lisp's options and files, in batch runs  -*- lexical-binding: t -*-

(load (concat harness-fixtures "fileio-helpers.ol") nil t)

(defvar startup-test-dir (format "/tmp/rerid-startup-test-%d/" (rerid-pid)))

(defvar startup-test-lib-text
  "(defvar startup-test-loaded 'yes)\n(defun startup-test-hello () (princ \"hello\"))\n"
  "A Lisp file for the load and funcall options.")

(defun startup-test-name (name)
  (expand-file-name name startup-test-dir))

(defun startup-test-fixtures ()
  "A fresh test directory with a text file, a Lisp file and a script."
  (if (file-exists-p startup-test-dir) (delete-directory startup-test-dir t))
  (make-directory (startup-test-name "sub") t)
  (fio-put (startup-test-name "sub/a.txt") "other\n")
  (fio-put (startup-test-name "a.txt") "one\ntwo\nthree\n")
  (fio-put (startup-test-name "lib.ol") startup-test-lib-text)
  (fio-put (startup-test-name "script.ol") "#!/usr/bin/rerid -x\n(princ (format \"script %s\" noninteractive))\n"))

(defun startup-test-run (args)
  "Run a batch rerid with ARGS in the test directory: (STATUS OUTPUT), the
output being standard output and standard error together."
  (let ((buffer (get-buffer-create " startup-test-output")))
    (save-current-buffer
      (set-buffer buffer)
      (setq default-directory startup-test-dir)
      (erase-buffer)
      (let ((status (apply #'call-process (expand-file-name invocation-name invocation-directory)
                           nil '(t t) nil "--batch" args)))
        (prog1 (list status (buffer-string)) (kill-buffer buffer))))))

(define-test action-options
  (startup-test-fixtures)
  (let ((lib (startup-test-name "lib.ol"))
        (a (startup-test-name "a.txt"))
        (script (startup-test-name "script.ol"))
        (where "(princ (list (buffer-name) (buffer-size) (line-number-at-pos) (current-column)))"))
    ;; Each row: the arguments after --batch and the exact output of the run,
    ;; which must end with status 0.
    (dolist (row `((("--eval" "(princ 1)") "1")
                   (("--ev" "(princ 2)") "2")
                   (("--eval=(princ 3)") "3")
                   (("-eval" "(princ 4)") "4")
                   (("--execute" "(princ 5)") "5")
                   (("--exec=(princ 6)") "6")
                   (("-execute" "(princ 7)") "7")
                   (("-l" ,lib "--eval" "(princ startup-test-loaded)") "yes")
                   (("--load" ,lib "-f" "startup-test-hello") "hello")
                   (("--lo=lib.ol" "--funcall" "startup-test-hello") "hello")
                   (("-load" ,lib "--funcall=startup-test-hello") "hello")
                   (("--load" "lib.ol" "--fun" "startup-test-hello") "hello")
                   (("-load" ,lib "-funcall" "startup-test-hello") "hello")
                   (("-L" "/st/front" "--eval" "(princ (car load-path))") "/st/front")
                   (("--directory=/st/eq" "--eval" "(princ (car load-path))") "/st/eq")
                   (("--dir" "/st/abbrev" "--eval" "(princ (car load-path))") "/st/abbrev")
                   (("-directory" "/st/dash" "--eval" "(princ (car load-path))") "/st/dash")
                   (("-L" ":/st/back" "--eval" "(princ (car (reverse load-path)))") "/st/back")
                   ;; Files, with and without a line and column before them.
                   (("a.txt" "--eval" ,where) "(a.txt 14 1 0)")
                   (("+2" "a.txt" "--eval" ,where) "(a.txt 14 2 0)")
                   (("+3:2" ,a "--eval" ,where) "(a.txt 14 3 1)")
                   (("+2:9" "a.txt" "--eval" ,where) "(a.txt 14 2 3)")
                   ;; +LINE is for the next file only.
                   (("+2" "a.txt" "lib.ol" "--eval" ,where) ,(format "(lib.ol %d 1 0)" (length startup-test-lib-text)))
                   (("--file" "a.txt" "--eval" ,where) "(a.txt 14 1 0)")
                   (("--find-file" ,a "--eval" ,where) "(a.txt 14 1 0)")
                   (("--visit" "a.txt" "--eval" ,where) "(a.txt 14 1 0)")
                   (("--vi" "a.txt" "--eval" ,where) "(a.txt 14 1 0)")
                   (("--visit=a.txt" "--eval" ,where) "(a.txt 14 1 0)")
                   ;; A file visited again is the buffer that has it.
                   (("-visit" "a.txt" "-file" "lib.ol" "-find-file" "a.txt" "--eval"
                     "(princ (list (buffer-name) (buffer-live-p (get-buffer \"lib.ol\")) (get-buffer \"a.txt<2>\")))")
                    "(a.txt t nil)")
                   ;; Two files of one name are two buffers.
                   (("a.txt" "sub/a.txt" "--eval" "(princ (buffer-name))") "a.txt<2>")
                   (("--eval" "(erase-buffer)" "--insert" "a.txt" "--eval" "(princ (buffer-string))")
                    "one\ntwo\nthree\n")
                   (("--eval" "(erase-buffer)" "--ins=a.txt" "-insert" "a.txt" "--eval" "(princ (buffer-size))")
                    "28")
                   (("--script" ,script) "script t")
                   (("--scr" "script.ol") "script t")
                   (("-x" ,script) "script t")
                   ;; Options the session does not act on go with their arguments.
                   (("-Q" "-q" "--no-splash" "-fg" "red" "--background-color=blue" "-bd" "x"
                     "--color=always" "--geometry" "80x24" "-T" "title" "--no-desktop" "-D"
                     "--debug-init" "-u" "me" "--no-site-file" "-xrm" "r" "-fn" "f" "--eval"
                     "(princ (list (get-buffer \"red\") (get-buffer \"80x24\") (get-buffer \"me\")))")
                    "(nil nil nil)")
                   ;; Everything after "--" is a file, even what looks like an option.
                   (("--eval" "(setq kill-rerid-hook (list (lambda () (princ (buffer-name)))))" "--" "-q")
                    "-q")))
      (let ((got (startup-test-run (car row))))
        (check (equal (list (car row) got) (list (car row) (list 0 (nth 1 row))))))))
  (delete-directory startup-test-dir t))

(define-test kill-ends-the-run-at-once
  (startup-test-fixtures)
  ;; The directory after "--" comes after --kill, so it is never visited:
  ;; without --kill visiting it fails the run.
  (check (equal (car (startup-test-run (list "--kill" "--" startup-test-dir))) 0))
  (check (equal (car (startup-test-run (list "--" startup-test-dir))) 255))
  (check (equal (startup-test-run (list "--eval" "(setq kill-rerid-hook (list (lambda () (princ \"bye\"))))"
                                        "--kill"))
                '(0 "bye")))
  (delete-directory startup-test-dir t))

(define-test unknown-options-end-the-run
  (startup-test-fixtures)
  ;; Each row: an argument outside the table, or naming several of its options.
  (dolist (arg '("--bogus-option" "-zz" "--eval-later" "--no-site" "--fo"))
    (let ((got (startup-test-run (list arg "--eval" "(princ \"went on\")"))))
      (check (equal (list arg (car got)) (list arg 255)))
      (check (string-search (concat "`" arg "'") (nth 1 got)))
      (check-not (string-search "went on" (nth 1 got)))))
  (delete-directory startup-test-dir t))

(define-test every-option-name-finds-its-first-row
  ;; Each name of the table, short or long, is matched exactly to the first
  ;; row that has it ("-nw" is in two rows); a name's case counts.
  (let ((first-rows nil))
    (dolist (row startup--options)
      (dolist (name (list (car row) (nth 1 row)))
        (if (and name (not (assoc name first-rows))) (push (cons name row) first-rows))))
    (dolist (entry first-rows)
      (check (equal (list (car entry) (startup--match (car entry))) (list (car entry) (list (cdr entry)))))))
  (check (equal (startup--match "-nw") (list '("-nw" "--no-window-system" 0))))
  (check (equal (startup--match "--no-windows") (list '("-nw" "--no-windows" 0))))
  (check-not (startup--match "-EVAL")))

(define-test init-file-options
  ;; Each row: the command line, and what it says of the init file.  An
  ;; option's argument is never taken for an option of its own.
  (dolist (row '((("rerid" "f.txt") nil)
                 (("rerid" "-q" "f.txt") (:skip t))
                 (("rerid" "--no-init-file") (:skip t))
                 (("rerid" "-Q") (:skip t))
                 (("rerid" "--init-directory" "/cfg" "-u" "alice") (:directory "/cfg" :user "alice"))
                 (("rerid" "--init-directory=/cfg2" "--user=bob") (:directory "/cfg2" :user "bob"))
                 (("rerid" "--debug-init") (:debug t))
                 (("rerid" "--eval" "-q") nil)
                 (("rerid" "--" "-q") nil)))
    (let ((command-line-args (car row)))
      (check (equal (list (car row) (startup--init-options)) row)))))

(define-test init-directory-choice
  ;; ~/.rerid.d/ when it exists, else the configuration directory's rerid/
  ;; when that exists, else ~/.rerid.d/ all the same; a user that does not
  ;; exist has none.
  (startup-test-fixtures)
  (let* ((home (startup-test-name "home/"))
         (own (expand-file-name ".rerid.d/" home))
         (config (expand-file-name "config/rerid/" home))
         (process-environment (append (list (concat "HOME=" home)
                                            (concat "XDG_CONFIG_HOME=" (expand-file-name "config" home)))
                                      process-environment)))
    (make-directory home t)
    (check (equal (startup--user-directory nil) own))
    (make-directory config t)
    (check (equal (startup--user-directory nil) config))
    (make-directory own t)
    (check (equal (startup--user-directory nil) own))
    (check (equal (startup--user-directory "root") (file-name-as-directory (expand-file-name ".rerid.d" "~root"))))
    (check-not (startup--user-directory "no-such-user-here"))))

(define-test batch-runs-read-no-init-file
  ;; A batch run does what its command line says, whoever runs it.
  (startup-test-fixtures)
  (let ((home (startup-test-name "home/")))
    (make-directory (expand-file-name ".rerid.d" home) t)
    (fio-put (expand-file-name ".rerid.d/init.ol" home) "(princ \"init ran\")")
    (let ((process-environment (cons (concat "HOME=" home) process-environment)))
      (check (equal (startup-test-run '("--eval" "(princ user-init-file)"))
                    (list 0 "nil"))))))

;;; startup_test.ol ends here
