;;; startup.ol --- the start-up function and the batch error report  -*- lexical-binding: t -*-

;; `top-level' is set to `startup--command-line' by loadup.ol.  It acts on
;; the command-line arguments in order and ends a batch run itself, since
;; the command loop would otherwise read keys from standard input.

(defvar command-line-args-left nil
  "The command-line arguments not yet processed.")

(defun startup--option-argument (option)
  "Take the argument of OPTION from `command-line-args-left'."
  (if command-line-args-left
      (pop command-line-args-left)
    (signal 'error (list (concat "Option `" option "' requires an argument")))))

(defvar command-line-processed nil
  "Non-nil once the command line has been processed.")

(defun startup--command-line ()
  "Process the command line: --eval, -l, -f and -L, in order, once.
A throw to `top-level' runs this again; the arguments are not run twice,
a daemon is not initialized twice, and an interactive session says
`internal--top-level-message'."
  (if command-line-processed
      (progn
        (setq command-line-args-left nil)
        (unless noninteractive (message "%s" internal--top-level-message)))
    (setq command-line-processed 'starting)
    (setq locale-coding-system (codings--locale-coding-system))
    ;; Start-up leaves the arguments unibyte; they are text in the locale's
    ;; coding system, computed afresh at every start.
    (when locale-coding-system
      (setq command-line-args
            (mapcar (lambda (arg) (decode-coding-string arg locale-coding-system t))
                    command-line-args)))
    (setq after-init-time (current-time))
    (setq command-line-args-left (cdr command-line-args)))
  (while command-line-args-left
    (let ((arg (pop command-line-args-left)))
      (cond ((member arg '("--eval" "-eval" "--execute" "-execute"))
             ;; Expanded once, as `load' does, not at every evaluation.
             (let ((form (car (read-from-string (startup--option-argument arg)))))
               (eval (if (fboundp 'internal-macroexpand-for-load)
                         (internal-macroexpand-for-load form t)
                       form)
                     t)))
            ((member arg '("-l" "--load" "-load"))
             (let ((file (startup--option-argument arg)))
               (load (if (file-exists-p (expand-file-name file))
                         (expand-file-name file)
                       file)
                     nil t)))
            ((member arg '("-f" "--funcall" "-funcall"))
             (funcall (intern (startup--option-argument arg))))
            ((member arg '("-L" "--directory" "-directory"))
             (setq load-path (cons (expand-file-name (startup--option-argument arg))
                                   load-path))))))
  (when (eq command-line-processed 'starting)
    (setq command-line-processed t)
    (when (daemonp) (daemon-initialized)))
  (when noninteractive (kill-rerid t))
  nil)

(defun run-hook-query-error-with-timeout (hook)
  "Run the functions of HOOK; when one signals, ask whether to go on.
A no stops here with the error; where no question can be asked (no
`y-or-n-p'), the error is reported and the remaining functions run."
  (run-hook-wrapped
   hook
   (lambda (fun)
     (condition-case err
         (funcall fun)
       (error
        (let ((text (format "Error running hook `%S': %s" fun (error-message-string err))))
          (if (fboundp 'y-or-n-p)
              (unless (funcall 'y-or-n-p (concat text "; continue? "))
                (signal (car err) (cdr err)))
            (message "%s" text)))))
     nil)))

(defun debug-early-backtrace ()
  "Print a backtrace of the current Lisp frames on standard error."
  (let ((standard-output #'external-debugging-output))
    (princ "\n")
    (mapbacktrace
     (lambda (evald func args _flags)
       (princ "  ")
       (if evald
           (prin1 (cons func args))
         (prin1 func)
         (princ " ")
         (prin1 args))
       (princ "\n")))))

(defun debug-early (&rest args)
  "Report an error that reached the top in batch mode: its data and a backtrace."
  (let ((standard-output #'external-debugging-output))
    (princ "\nError: ")
    (prin1 (car (car (cdr args))))
    (princ " ")
    (prin1 (cdr (car (cdr args))))
    (debug-early-backtrace)))

(defun debug-early--handler (err)
  "The batch handler of uncaught errors: report ERR through `debug-early'."
  (debug-early 'error err))

;; The safe calls of redisplay run it on an error before the stack unwinds:
;; printing would recurse into the display, so the report only goes to the log.
(defun debug-early--muted (err)
  "Log ERR and a backtrace in the message log, showing nothing."
  (let ((text (concat "Error: " (prin1-to-string (car err)) " " (prin1-to-string (cdr err)))))
    (mapbacktrace
     (lambda (evald func args _flags)
       (setq text (concat text "\n  "
                          (if evald (prin1-to-string (cons func args))
                            (concat (prin1-to-string func) " " (prin1-to-string args)))))))
    (let ((inhibit-message t))
      (message "%s" text))))

;;; startup.ol ends here
