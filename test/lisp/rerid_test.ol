;;; rerid_test.ol --- what the program says of its own build  -*- lexical-binding: t -*-

(defun rerid-test-words (string)
  "The space-separated words of STRING, read as the elements of a list."
  (mapcar #'symbol-name (car (read-from-string (concat "(" string ")")))))

(define-test configuration-constants
  (let ((features (rerid-test-words system-configuration-features)))
    ;; Only what the build has: no window system, image or font library.
    (check-not (delq nil (mapcar (lambda (f) (car (member f features)))
                                 '("X11" "XFT" "PNG" "JPEG" "TIFF" "XPM" "FREETYPE" "XIM"
                                   "XDBE" "TOOLKIT_SCROLL_BARS" "KORVA"))))
    (check (equal (delq nil (mapcar (lambda (f) (car (member f features)))
                                    '("PDUMPER" "MODULES" "THREADS" "ZLIB" "ACL")))
                  '("PDUMPER" "MODULES" "THREADS" "ZLIB" "ACL")))
    ;; The libraries loaded on first use are claimed exactly when they load.
    (check (eq (and (member "SQLITE3" features) t) (sqlite-available-p)))
    (check (eq (and (member "LIBXML2" features) t) (libxml-available-p))))
  (check (stringp system-configuration))
  (check-not (equal system-configuration "sparc64-sun-solaris2.10"))
  (let ((first (car (rerid-test-words system-configuration-options))))
    (check (equal (substring first 0 19) "-DCMAKE_BUILD_TYPE="))))

;; Interactive runs of kill-rerid-hook: a failing function is reported, and
;; the answer to the question (when one can be asked) decides whether the
;; rest run.
(defvar rerid-test-ran nil)
(defvar rerid-test-hook nil)

(define-test run-hook-query-error-with-timeout
  (let ((rerid-test-hook (list (lambda () (push 'one rerid-test-ran))
                               (lambda () (car 1))
                               (lambda () (push 'three rerid-test-ran))))
        (shipped (symbol-function 'y-or-n-p)))
    ;; Without a way to ask, the error is reported and the rest run.
    (setq rerid-test-ran nil)
    (fmakunbound 'y-or-n-p)
    (run-hook-query-error-with-timeout 'rerid-test-hook)
    (check (equal rerid-test-ran '(three one)))
    ;; An answer of no stops with the error; yes goes on.
    (dolist (row '((nil (one) t) (t (three one) nil)))
      (setq rerid-test-ran nil)
      (let ((asked nil))
        (fset 'y-or-n-p (lambda (prompt) (setq asked prompt) (car row)))
        (check (eq (nth 2 row)
                   (condition-case nil
                       (progn (run-hook-query-error-with-timeout 'rerid-test-hook) nil)
                     (wrong-type-argument t))))
        (fmakunbound 'y-or-n-p)
        (check (equal rerid-test-ran (nth 1 row)))
        (check (equal (substring asked -12) "; continue? "))))
    (fset 'y-or-n-p shipped)))

(define-test start-up-state
  ;; The start-up function has run: the init time is set before the
  ;; command line is acted on, and no daemon is running.
  (check (consp after-init-time))
  (check-not (daemonp))
  (check-error error (daemon-initialized)))

;;; rerid_test.ol ends here
