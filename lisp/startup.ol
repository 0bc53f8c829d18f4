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

;; Every option the program knows, as (OPTION LONG-NAME ARGUMENTS): the
;; native start-up has acted on most of them already, and what it left is
;; consumed here with its arguments whether or not it means anything to a
;; session on a text terminal.
(defconst startup--options
  '(("-version" "--version" 0) ("-fingerprint" "--fingerprint" 0)
    ("-chdir" "--chdir" 1) ("-t" "--terminal" 1)
    ("-nw" "--no-window-system" 0) ("-nw" "--no-windows" 0)
    ("-batch" "--batch" 0) ("-script" "--script" 1) ("-daemon" "--daemon" 0)
    ("-bg-daemon" "--bg-daemon" 0) ("-fg-daemon" "--fg-daemon" 0)
    ("-help" "--help" 0) ("-nl" "--no-loadup" 0) ("-nsl" "--no-site-lisp" 0)
    ("-no-build-details" "--no-build-details" 0)
    ("-module-assertions" "--module-assertions" 0) ("-d" "--display" 1)
    ("-display" nil 1) ("-Q" "--quick" 0) ("-quick" nil 0) ("-x" nil 0)
    ("-q" "--no-init-file" 0) ("-no-init-file" nil 0)
    ("-init-directory" "--init-directory" 1)
    ("-no-x-resources" "--no-x-resources" 0)
    ("-no-site-file" "--no-site-file" 0)
    ("-no-comp-spawn" "--no-comp-spawn" 0) ("-u" "--user" 1) ("-user" nil 1)
    ("-debug-init" "--debug-init" 0) ("-iconic" "--iconic" 0)
    ("-D" "--basic-display" 0) ("-basic-display" nil 0)
    ("-nbc" "--no-blinking-cursor" 0) ("-nbi" "--no-bitmap-icon" 0)
    ("-bg" "--background-color" 1) ("-background" nil 1)
    ("-fg" "--foreground-color" 1) ("-foreground" nil 1)
    ("-bd" "--border-color" 1) ("-bw" "--border-width" 1)
    ("-ib" "--internal-border" 1) ("-ms" "--mouse-color" 1)
    ("-cr" "--cursor-color" 1) ("-fn" "--font" 1) ("-font" nil 1)
    ("-fs" "--fullscreen" 0) ("-fw" "--fullwidth" 0) ("-fh" "--fullheight" 0)
    ("-mm" "--maximized" 0) ("-g" "--geometry" 1) ("-geometry" nil 1)
    ("-T" "--title" 1) ("-title" nil 1) ("-name" "--name" 1)
    ("-xrm" "--xrm" 1) ("-parent-id" "--parent-id" 1)
    ("-r" "--reverse-video" 0) ("-rv" nil 0) ("-reverse" nil 0)
    ("-hb" "--horizontal-scroll-bars" 0) ("-vb" "--vertical-scroll-bars" 0)
    ("-color" "--color" 0) ("-no-splash" "--no-splash" 0)
    ("-no-desktop" "--no-desktop" 0) ("-tolvex" "--tolvex" 1)
    ("-dump-file" "--dump-file" 1) ("-L" "--directory" 1) ("-directory" nil 1)
    ("-l" "--load" 1) ("-load" nil 1) ("-scriptload" nil 1)
    ("-f" "--funcall" 1) ("-funcall" nil 1) ("-eval" "--eval" 1)
    ("-execute" "--execute" 1) ("-find-file" "--find-file" 1)
    ("-visit" "--visit" 1) ("-file" "--file" 1) ("-insert" "--insert" 1)
    ("-kill" "--kill" 0))
  "The command-line options: (OPTION LONG-NAME NUMBER-OF-ARGUMENTS).")

;; The options this code acts on, by the OPTION of their row.
(defconst startup--actions
  '(("-L" . directory) ("-directory" . directory) ("-l" . load) ("-load" . load)
    ("-script" . script) ("-scriptload" . script) ("-f" . funcall) ("-funcall" . funcall)
    ("-eval" . eval) ("-execute" . eval) ("-find-file" . visit) ("-visit" . visit)
    ("-file" . visit) ("-insert" . insert) ("-kill" . kill))
  "What each acted-on option does, keyed by its OPTION name.")

(defconst startup--option-rows
  (let ((table (make-hash-table :test 'equal)))
    (dolist (row startup--options)
      (dolist (name (list (car row) (nth 1 row)))
        ;; A name in two rows is the first row's.
        (if (and name (not (gethash name table))) (puthash name row table))))
    table)
  "The row of `startup--options' of each option name, short or long.")

(defun startup--prefix-p (prefix string)
  "Non-nil when STRING begins with PREFIX."
  (eq t (compare-strings prefix nil nil string 0 (length prefix))))

(defun startup--match (arg)
  "The option ARG names: (ROW . VALUE), VALUE the text after \"=\" or nil;
`ambiguous' when it abbreviates more than one; nil when it names none.
A long name may be abbreviated, and may carry its value after \"=\"."
  (or (let ((row (gethash arg startup--option-rows))) (and row (list row)))
      (and (startup--prefix-p "--" arg)
           (let* ((eq-pos (string-search "=" arg))
                  (prefix (substring arg 0 eq-pos))
                  (value (and eq-pos (substring arg (1+ eq-pos))))
                  (exact nil) (found nil))
             (dolist (row startup--options)
               (let ((long (nth 1 row)))
                 (when (and long (startup--prefix-p prefix long))
                   (if (equal prefix long) (setq exact row))
                   ;; Two long names of one option are one candidate.
                   (unless (assoc (car row) found) (push row found)))))
             (cond (exact (cons exact value))
                   ((null found) nil)
                   ((cdr found) 'ambiguous)
                   (t (cons (car found) value)))))))

(defun startup--report (format-string arg)
  "Report a bad argument ARG: an error in batch, a message otherwise."
  (if noninteractive
      (signal 'error (list (format format-string arg)))
    (message format-string arg)))

(defun startup--visit (file line column)
  "Visit FILE in the selected window, then go to LINE and COLUMN (from 1)."
  (switch-to-buffer (find-file-noselect (expand-file-name file)))
  (when line
    (goto-char (point-min))
    (forward-line (1- line))
    (when column (move-to-column (max 0 (1- column))))))

(defun startup--act (action value)
  "Do ACTION, an option's action, with the option's argument VALUE."
  (cond
   ((eq action 'eval)
    ;; Expanded once, as `load' does, not at every evaluation.
    (let ((form (car (read-from-string value))))
      (eval (if (fboundp 'internal-macroexpand-for-load)
                (internal-macroexpand-for-load form t)
              form)
            t)))
   ((eq action 'load)
    (load (if (file-exists-p (expand-file-name value)) (expand-file-name value) value)
          nil t))
   ((eq action 'script) (load (expand-file-name value) nil t t))
   ((eq action 'funcall)
    (let ((fun (intern value)))
      (if (commandp fun) (command-execute fun) (funcall fun))))
   ((eq action 'directory)
    ;; ":DIR" goes at the end of the path, DIR at its front.
    (if (startup--prefix-p ":" value)
        (setq load-path (append load-path (list (expand-file-name (substring value 1)))))
      (setq load-path (cons (expand-file-name value) load-path))))
   ((eq action 'visit) (startup--visit value nil nil))
   ((eq action 'insert) (insert-file-contents (expand-file-name value)))
   ((eq action 'kill) (kill-rerid t))))

(defun startup--option (arg)
  "Act on the option ARG, taking its argument from the command line."
  (let ((match (startup--match arg)))
    (cond ((eq match 'ambiguous)
           (startup--report "Option `%s' is ambiguous" arg))
          ((null match)
           (startup--report "Unknown option `%s'" arg))
          (t
           (let* ((row (car match))
                  (value (or (cdr match)
                             (if (= (nth 2 row) 1) (startup--option-argument arg)))))
             (startup--act (cdr (assoc (car row) startup--actions)) value))))))

(defun startup--process-arguments ()
  "Act on `command-line-args-left' in order until none is left."
  (let ((line nil) (column nil) (options t))
    (while command-line-args-left
      (let ((arg (pop command-line-args-left)))
        (cond ((not options) (startup--visit arg nil nil))
              ((equal arg "--") (setq options nil))
              ((and (startup--prefix-p "+" arg)
                    (string-match "\\`\\+\\([0-9]+\\)\\(?::\\([0-9]+\\)\\)?\\'" arg))
               (setq line (string-to-number (substring arg (match-beginning 1) (match-end 1)))
                     column (and (match-beginning 2)
                                (string-to-number (substring arg (match-beginning 2) (match-end 2))))))
              ;; What `-x' became: the file after it is the script.
              ((equal arg "-scripteval")
               (startup--act 'script (startup--option-argument arg)))
              ((and (> (length arg) 1) (eq (aref arg 0) ?-)) (startup--option arg))
              (t (startup--visit arg line column)
                 (setq line nil column nil)))))))

;;; The init file

(defvar user-init-directory nil
  "The directory of the user's own start-up files, as a directory name:
where the init file is looked for.  Set at start-up.")

(defvar after-pdump-load-hook nil "Run once a start from the dump has restored it.")

(defvar startup--init-error nil
  "The report of an error in the init file at this start, or nil.")

(defun startup--init-options ()
  "The init-file options of `command-line-args', as a plist: :skip when the
init file is not to be read, :directory the one named, :user whose
directory to use, :debug to show the backtrace of an error in it."
  (let ((args (cdr command-line-args)) (options nil))
    (while (and args (not (equal (car args) "--")))
      (let* ((arg (car args))
             (match (and (> (length arg) 1) (eq (aref arg 0) ?-) (startup--match arg)))
             (row (car-safe match))
             (value (and row (or (cdr match)
                                 (and (= (nth 2 row) 1) (car (cdr args)))))))
        (when (and row (not (cdr match)) (= (nth 2 row) 1))
          (setq args (cdr args)))
        (cond ((member (car row) '("-q" "-no-init-file" "-Q" "-quick"))
               (setq options (plist-put options :skip t)))
              ((equal (car row) "-init-directory")
               (setq options (plist-put options :directory value)))
              ((member (car row) '("-u" "-user"))
               (setq options (plist-put options :user value)))
              ((equal (car row) "-debug-init")
               (setq options (plist-put options :debug t)))))
      (setq args (cdr args)))
    options))

(defun startup--user-directory (user)
  "The start-up directory of USER (nil: the one running this), or nil when
there is no such user: ~/.rerid.d/ when it exists, else the rerid
directory of the configuration directory when that exists, else ~/.rerid.d/."
  ;; A user the system does not know is left unexpanded.
  (let ((home (expand-file-name (if user (concat "~" user) "~") "/")))
    (unless (and user (equal home (concat "/~" user)))
      (let ((own (file-name-as-directory (expand-file-name ".rerid.d" home)))
            (config (file-name-as-directory
                     (expand-file-name "rerid"
                                       (or (and (not user) (getenv-internal "XDG_CONFIG_HOME"))
                                           (expand-file-name ".config" home))))))
        (if (and (not (file-directory-p own)) (file-directory-p config))
            config
          own)))))

(defun debug-early--frame-lines (&optional base)
  "The Lisp frames, one line each, innermost first: those below the caller,
or with BASE, a function running now, those below BASE's frame."
  (let ((text "") (skip (and base t)))
    (mapbacktrace
     (lambda (evald func args _flags)
       (if skip
           (setq skip nil)
         (setq text (concat text "\n  "
                            (if evald (prin1-to-string (cons func args))
                              (concat (prin1-to-string func) " " (prin1-to-string args)))))))
     base)
    text))

(defun startup--init-debugger (&rest args)
  "The debugger while the init file loads under --debug-init: put the error
and the backtrace in the buffer *Backtrace*, shown when start-up ends."
  (let ((err (car (cdr args))))
    (save-current-buffer
      (set-buffer (get-buffer-create "*Backtrace*"))
      (let ((inhibit-read-only t))
        (erase-buffer)
        (insert "Error in the init file: " (prin1-to-string (car err)) " "
                (prin1-to-string (cdr err)) "\n"
                (debug-early--frame-lines #'startup--init-debugger) "\n")
        (set-buffer-modified-p nil)
        (goto-char (point-min)))))
  nil)

(defun startup--load-init-file ()
  "Load the user's init file unless the command line says not to, or the
run is in batch mode, where what runs must not depend on whose it is.
An error in it is reported in the echo area and the message log, and
start-up goes on; with --debug-init its backtrace is kept as well."
  (let* ((options (startup--init-options))
         (dir (cond ((plist-get options :directory)
                     (file-name-as-directory (expand-file-name (plist-get options :directory))))
                    (t (startup--user-directory (plist-get options :user))))))
    (setq user-init-directory dir)
    (cond ((or noninteractive (plist-get options :skip)))
          ((null dir)
           (setq startup--init-error (format "No such user: %s" (plist-get options :user)))
           (message "%s" startup--init-error))
          (t
           (let ((file (expand-file-name "init" dir))
                 (debug-on-error (and (plist-get options :debug) t))
                 (debugger (if (and (plist-get options :debug) (not noninteractive))
                               #'startup--init-debugger
                             debugger)))
             ;; `load' puts the name it found here in place of t.
             (setq user-init-file t)
             (condition-case err
                 (load file t t nil t)
               ((debug error)
                (setq startup--init-error
                      (format "Error in init file %s: %s"
                              (if (stringp user-init-file) user-init-file file)
                              (error-message-string err)))
                (message "%s" startup--init-error)))
             (if (eq user-init-file t) (setq user-init-file nil)))))))

(defun startup--after-arguments ()
  "What start-up shows once the command line was acted on: the backtrace
an init file left under --debug-init, and its error again, since
visiting files may have put other messages in its place."
  (let ((backtrace (get-buffer "*Backtrace*")))
    (when (and backtrace (not noninteractive))
      (switch-to-buffer backtrace)))
  (when (and startup--init-error (not noninteractive))
    (let ((message-log-max nil))
      (message "%s" startup--init-error))))

;;; Loading files

(defun do-after-load-evaluation (file)
  "Run what `after-load-alist' holds for FILE, just loaded: the functions
of each entry whose car is a regexp matching FILE's full name."
  (dolist (entry after-load-alist)
    (when (and (stringp (car entry)) (string-match (car entry) file))
      (mapc #'funcall (cdr entry))))
  (run-hook-with-args 'after-load-functions file))

(defvar after-load-functions nil "Called with the full name of each file loaded, after it is.")

(defun startup--x-frame (parameters)
  "Make an X frame with PARAMETERS, with the faces of its kind of display."
  (let ((frame (x-create-frame parameters)))
    (face-set-after-frame-default frame parameters)
    frame))

(defun make-initial-minibuffer-frame (display)
  "Make a minibuffer-only frame on the X display DISPLAY and return it."
  (startup--x-frame (list '(minibuffer . only) (cons 'display display))))

(defun startup--window-options (names long)
  "The values of the options NAMES in `command-line-args', in order.
LONG followed by \"=\" carries its value in the same argument."
  (let ((args (cdr command-line-args)) (values nil) (prefix (concat long "=")))
    (while args
      (let ((arg (car args)))
        (cond ((member arg names)
               (if (cdr args) (setq values (cons (car (cdr args)) values)))
               (setq args (cdr args)))
              ((startup--prefix-p prefix arg)
               (setq values (cons (substring arg (length prefix)) values)))))
      (setq args (cdr args)))
    (nreverse values)))

(defun startup--display-name ()
  "The display named by \"-d\" or \"--display\" in `command-line-args', else DISPLAY."
  (or (car (startup--window-options '("-d" "-display" "--display") "--display"))
      (getenv-internal "DISPLAY")))

(defun startup--resource-lines ()
  "The resource lines given by \"-xrm\" in `command-line-args', one text, or nil."
  (let ((lines (startup--window-options '("-xrm" "--xrm") "--xrm")))
    (and lines (mapconcat #'identity lines "\n"))))

(defun startup--window-system-frame ()
  "Open the first display and put the first frame on it in place of the initial one."
  (let ((initial (selected-frame)))
    (x-open-connection (startup--display-name) (startup--resource-lines) t)
    (select-frame (startup--x-frame default-frame-alist))
    (delete-frame initial t)))

(defun startup--command-line ()
  "Process the command line once: its options and files, in order.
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
                    command-line-args))
      ;; The terminal shows and sends text in the locale's coding too, its
      ;; line ends untouched: RET is a key of its own.
      (unless noninteractive
        (let* ((variants (coding-system-eol-type locale-coding-system))
               (coding (if (vectorp variants) (aref variants 0) locale-coding-system)))
          (set-terminal-coding-system-internal coding)
          (set-keyboard-coding-system-internal coding))))
    (when (eq initial-window-system 'x) (startup--window-system-frame))
    ;; Before the init file, which may undo either.
    (keys--session-start)
    (killing--session-start)
    (startup--load-init-file)
    (setq after-init-time (current-time))
    (setq command-line-args-left (cdr command-line-args)))
  (startup--process-arguments)
  (when (eq command-line-processed 'starting)
    (setq command-line-processed t)
    (startup--after-arguments)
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
        (let ((text (format "Hook function `%S' failed: %s" fun (error-message-string err))))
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
  (let ((text (concat "Error: " (prin1-to-string (car err)) " " (prin1-to-string (cdr err))
                      (debug-early--frame-lines))))
    (let ((inhibit-message t))
      (message "%s" text))))

;; The session manager asks before a shutdown; a non-nil value cancels it.
(defun rerid-session-save ()
  "Save what the session needs before the session manager ends it; nil lets it go on."
  nil)

;;; startup.ol ends here
