;; x11:
;;; xselect_test.ol --- owning X selections and answering other clients  -*- lexical-binding: t -*-

;; The rig's display, without a window manager: xclip, xsel and the
;; python3-xlib peers of test/x11 (xselect-requestor, xselect-manager) ask
;; for the selections the editor owns, whole and by INCR, and take them over.

(x-open-connection (getenv-internal "DISPLAY"))
(setq default-frame-alist nil)

(defvar sel-peers (expand-file-name "../../x11/" harness-fixtures))
(defvar sel-dir (make-temp-file "xselect" t))

(defun sel-frame (name)
  "A new small X frame NAME."
  (let ((f (x-create-frame (list (cons 'name name) '(width . 20) '(height . 6) '(menu-bar-lines . 0)
                                 '(tool-bar-lines . 0) '(vertical-scroll-bars . nil)))))
    (x-window-property "WM_NAME" f)     ; a round trip: the server has the window
    f))

(defvar sel-a (sel-frame "sel-a"))
(select-frame sel-a)

(defun sel-wait (predicate seconds)
  "Serve X events until PREDICATE gives non-nil, at most SECONDS; its last value."
  (let ((end (+ (float-time) seconds)) (value nil))
    (while (and (not (setq value (funcall predicate))) (< (float-time) end))
      (accept-process-output nil 0.01))
    value))

(defun sel-start (program &rest args)
  "Start PROGRAM with ARGS, its output in a buffer of its own."
  (make-process :name program :noquery t :connection-type 'pipe
                :buffer (generate-new-buffer (concat " " program))
                :command (cons program args)))

(defun sel-output (p)
  (with-current-buffer (process-buffer p) (buffer-string)))

(defun sel-run (program &rest args)
  "Run PROGRAM with ARGS while the editor serves X events: (STATUS . OUTPUT)."
  (let ((p (apply #'sel-start program args)))
    (sel-wait (lambda () (not (process-live-p p))) 120)
    (accept-process-output p 0)
    (prog1 (cons (process-exit-status p) (sel-output p)) (kill-buffer (process-buffer p)))))

(defun sel-ask (selection target &rest args)
  "The lines xselect-requestor prints for SELECTION and TARGET with ARGS."
  (split-string (cdr (apply #'sel-run (concat sel-peers "xselect-requestor") selection target args)) "\n" t))

(defun sel-xclip (&rest args)
  (apply #'sel-run "xclip" "-o" args))

;; Converters: the value's text for the text targets, a refusal, a bad
;; value and an error.
(defvar sel-sent nil "What `x-sent-selection-functions' saw, newest first.")
(setq selection-converter-alist
      `((UTF8_STRING . ,(lambda (_s _t v) (cons 'UTF8_STRING (encode-coding-string v 'utf-8))))
        (STRING . ,(lambda (_s _t v) (cons 'STRING v)))
        (TEXT . ,(lambda (_s _t v) (cons 'STRING v)))
        (TARGETS . ,(lambda (_s _t _v) (vector 'TARGETS 'UTF8_STRING 'STRING 'TEXT 'TIMESTAMP)))
        (RERID_REFUSED . ,(lambda (_s _t _v) nil))
        (RERID_BAD . ,(lambda (_s _t _v) (point-marker)))
        (RERID_ERROR . ,(lambda (_s _t _v) (error "Converter failed")))
        (RERID_TYPE . ,(lambda (_s type _v) (cons 'STRING (format "%S" type))))))
(add-hook 'x-sent-selection-functions (lambda (s tg ok) (push (list s tg ok) sel-sent)))

(define-test the-text-targets-and-targets-through-xclip
  (x-own-selection-internal 'CLIPBOARD "hello sel")
  (check (x-selection-owner-p 'CLIPBOARD))
  (dolist (target '("UTF8_STRING" "STRING" "TEXT"))
    (check (equal (list target (sel-xclip "-selection" "clipboard" "-t" target))
                  (list target '(0 . "hello sel")))))
  (check (equal (split-string (cdr (sel-xclip "-selection" "clipboard" "-t" "TARGETS")) "\n" t)
                '("TARGETS" "UTF8_STRING" "STRING" "TEXT" "TIMESTAMP")))
  (check (equal (car sel-sent) '(CLIPBOARD TARGETS t))))

(define-test refusals
  (x-own-selection-internal 'CLIPBOARD "hello sel")
  (dolist (target '("RERID_REFUSED" "RERID_BAD" "RERID_ERROR" "NO_SUCH_TARGET"))
    (setq sel-sent nil)
    (check (equal (list target (sel-ask "CLIPBOARD" target)) (list target '("refused"))))
    (check (equal (car sel-sent) (list 'CLIPBOARD (intern target) nil))))
  ;; Not owned at all.
  (check (equal (sel-ask "SECONDARY" "STRING") '("refused"))))

(define-test timestamps-stale-and-current-time-requests
  (x-own-selection-internal 'PRIMARY "stamped")
  (let* ((lines (sel-ask "PRIMARY" "TIMESTAMP"))
         (stamp (string-to-number (substring (car lines) 7))))
    (check (string-prefix-p "value INTEGER 32 4 " (cadr lines)))
    (check (equal (x-get-local-selection (list 'PRIMARY "stamped" stamp sel-a) 'TIMESTAMP) stamp))
    (check (equal (sel-ask "PRIMARY" "STRING" "--time" (number-to-string (1- stamp))) '("refused")))
    (check (string-prefix-p "value STRING 8 7 " (car (sel-ask "PRIMARY" "STRING" "--time" (number-to-string stamp)))))
    (check (string-prefix-p "value STRING 8 7 " (car (sel-ask "PRIMARY" "STRING"))))))

(define-test local-conversion
  (let ((record (list 'PRIMARY "local" 0 sel-a)))
    (check (equal (x-get-local-selection record 'STRING) "local"))
    ;; Local requests give converters no target unless treated as remote.
    (check (equal (x-get-local-selection record 'RERID_TYPE) "nil"))
    (let ((x-treat-local-requests-remotely t))
      (check (equal (x-get-local-selection record 'RERID_TYPE) "RERID_TYPE")))
    (check-error error (x-get-local-selection record 'RERID_BAD))
    (check-error wrong-type-argument (x-get-local-selection '(PRIMARY "x") 'STRING))
    (check-error wrong-type-argument (x-get-local-selection (list 'PRIMARY "x" 'now sel-a) 'STRING)))
  (check-error error (x-own-selection-internal 'PRIMARY nil)))

(define-test aliases-answer-from-the-aliased-record
  (x-own-selection-internal 'CLIPBOARD "aliased")
  (let ((x-selection-alias-alist '((RERID_ALIAS . 7) (RERID_ALIAS . CLIPBOARD))))
    (check (string-prefix-p "value STRING 8 7 " (car (sel-ask "RERID_ALIAS" "STRING")))))
  (check (equal (sel-ask "RERID_ALIAS" "STRING") '("refused"))))

(define-test multiple-with-good-and-bad-pairs
  (x-own-selection-internal 'CLIPBOARD "several")
  (check (equal (sel-ask "CLIPBOARD" "MULTIPLE" "--pairs" "TEXT" "RERID_P1" "NO_SUCH_TARGET" "RERID_P2"
                         "RERID_REFUSED" "RERID_P3")
                '("pair TEXT RERID_P1" "pair NO_SUCH_TARGET None" "pair RERID_REFUSED None"
                  "value STRING 8 7 several")))
  ;; No property, or not a list of pairs.
  (check (equal (sel-ask "CLIPBOARD" "MULTIPLE" "--pairs" "TEXT") '("refused"))))

(define-test disowning-and-owning-twice
  (let ((lost nil))
    (let ((x-lost-selection-functions (list (lambda (s) (push s lost)))))
      (x-own-selection-internal 'SECONDARY "one")
      (x-own-selection-internal 'SECONDARY "second")
      (check (string-prefix-p "value STRING 8 6 " (car (sel-ask "SECONDARY" "TEXT"))))
      (check-not lost)
      (check (eq (x-disown-selection-internal 'SECONDARY) t))
      (check-not (x-selection-owner-p t))
      (check (equal lost '(SECONDARY)))
      (check-not (x-disown-selection-internal 'SECONDARY)))))

(define-test another-client-taking-the-selection
  (x-own-selection-internal 'CLIPBOARD "mine")
  (let* ((lost nil)
         (x-lost-selection-functions (list (lambda (s) (push s lost))))
         (p (sel-start "xclip" "-i" "-quiet" "-selection" "clipboard")))
    (process-send-string p "theirs")
    (process-send-eof p)
    (check (sel-wait (lambda () lost) 20))
    (check (equal lost '(CLIPBOARD)))
    (check-not (x-selection-owner-p 'CLIPBOARD))
    (delete-process p))
  ;; And xsel reads what the editor takes back.
  (x-own-selection-internal 'CLIPBOARD "back")
  (check (equal (sel-run "xsel" "-o" "-b") '(0 . "back"))))

;; INCR: the quantum is the largest request less 100 bytes.
(defvar sel-quantum
  (let ((text (cdr (sel-run "xdpyinfo"))))
    (string-match "maximum request size: *\\([0-9]+\\) bytes" text)
    (- (string-to-number (match-string 1 text)) 100)))

(define-test one-quantum-whole-and-more-by-incr
  (x-own-selection-internal 'CLIPBOARD (make-string sel-quantum ?q))
  (let ((lines (sel-ask "CLIPBOARD" "STRING")))
    (check (string-prefix-p (format "value STRING 8 %d " sel-quantum) (car lines))))
  (x-own-selection-internal 'CLIPBOARD (make-string (1+ sel-quantum) ?q))
  (let ((lines (sel-ask "CLIPBOARD" "STRING")))
    (check (equal (nth 0 lines) (format "incr %d" (1+ sel-quantum))))
    (check (equal (nth 1 lines) (format "chunks 2 %d" sel-quantum)))
    (check (string-prefix-p (format "value STRING 8 %d " (1+ sel-quantum)) (nth 2 lines)))
    ;; The editor dropped its interest in the requestor's window.
    (check (equal (nth 3 lines) "mask 0"))))

(define-test twice-the-quantum-to-xclip
  (let ((text (make-string (* 2 sel-quantum) ?z))
        (file (expand-file-name "big" sel-dir)))
    (aset text 0 ?A)
    (aset text (1- (length text)) ?Z)
    (let ((coding-system-for-write 'no-conversion)) (write-region text nil file nil 'quiet))
    (x-own-selection-internal 'CLIPBOARD text)
    (check (equal (sel-run "sh" "-c" (format "xclip -o -selection clipboard -t STRING | cmp - '%s'" file))
                  '(0 . "")))))

(define-test a-requestor-that-stops-reading-is-cancelled
  (x-own-selection-internal 'CLIPBOARD (make-string (* 2 sel-quantum) ?s))
  (let ((x-selection-timeout 300))
    (check (equal (sel-ask "CLIPBOARD" "STRING" "--stall" "3")
                  (list (format "incr %d" (* 2 sel-quantum)) "mask 0")))))

(define-test deleting-a-frame-preserves-or-loses-its-selections
  (let* ((b (sel-frame "sel-b"))
         (lost nil)
         (x-lost-selection-functions (list (lambda (s) (push s lost))))
         (x-select-enable-clipboard-manager nil))
    (x-own-selection-internal 'CLIPBOARD "kept" b)
    (x-own-selection-internal 'PRIMARY "kept too" b)
    (x-own-selection-internal 'SECONDARY "gone" b)
    (delete-frame b)
    ;; CLIPBOARD and PRIMARY move to sel-a; SECONDARY is lost.
    (check (equal lost '(SECONDARY)))
    (check (x-selection-owner-p 'CLIPBOARD))
    (check (equal (sel-xclip "-selection" "clipboard") '(0 . "kept")))
    (check (equal (sel-xclip "-selection" "primary") '(0 . "kept too")))
    (setq lost nil)
    (let ((c (sel-frame "sel-c"))
          (x-auto-preserve-selections nil))
      (x-own-selection-internal 'CLIPBOARD "none kept" c)
      (delete-frame c)
      (check (equal lost '(CLIPBOARD)))
      (check-not (x-selection-owner-p 'CLIPBOARD)))
    (setq lost nil)
    (let ((d (sel-frame "sel-d"))
          (x-auto-preserve-selections t))
      (x-own-selection-internal 'SECONDARY "all kept" d)
      (delete-frame d)
      (check-not lost)
      (check (x-selection-owner-p 'SECONDARY)))))

(defun sel-manager (&rest args)
  "A started xselect-manager that owns CLIPBOARD_MANAGER."
  (let ((p (apply #'sel-start (concat sel-peers "xselect-manager") args)))
    (sel-wait (lambda () (string-match "ready" (sel-output p))) 20)
    p))

(define-test the-clipboard-goes-to-the-manager-when-its-frame-goes
  (let ((m (sel-manager))
        (b (sel-frame "sel-m")))
    (x-own-selection-internal 'CLIPBOARD "for the manager" b)
    (delete-frame b)
    (check (sel-wait (lambda () (string-match "saved" (sel-output m))) 20))
    (check (equal (sel-output m) "ready\nsave-targets UTF8_STRING\nsaved for the manager\n"))
    (delete-process m))
  ;; Switched off, or owned by a frame that stays: nothing is sent.
  (dolist (case '(off other-frame))
    (let ((m (sel-manager))
          (b (sel-frame "sel-n"))
          (x-select-enable-clipboard-manager (eq case 'other-frame)))
      (x-own-selection-internal 'CLIPBOARD "not sent" (if (eq case 'off) b sel-a))
      (delete-frame b)
      (sel-wait (lambda () nil) 0.5)
      (check (equal (list case (sel-output m)) (list case "ready\n")))
      (delete-process m))))

(defun sel-child-rerid ()
  "Run a batch editor that opens the display, owns CLIPBOARD and exits with
status 3: (STATUS . STANDARD-ERROR)."
  (let ((err (expand-file-name "child-err" sel-dir))
        (program (expand-file-name "child.ol" sel-dir)))
    (with-temp-file program
      (prin1 '(progn (x-open-connection (getenv-internal "DISPLAY"))
                     (select-frame (x-create-frame '((name . "child"))))
                     (setq selection-converter-alist
                           (list (cons 'UTF8_STRING (lambda (_s _t v) (cons 'UTF8_STRING v)))))
                     (x-own-selection-internal 'CLIPBOARD "from the child")
                     (kill-rerid 3))
             (current-buffer)))
    (let ((result (sel-run "sh" "-c" (format "'%s' --batch -l '%s' 2>'%s'"
                                             (expand-file-name invocation-name invocation-directory)
                                             program err))))
      (cons (car result) (with-temp-buffer (insert-file-contents err) (buffer-string))))))

(define-test the-clipboard-goes-to-the-manager-at-exit
  (let ((m (sel-manager)))
    (check (equal (car (sel-child-rerid)) 3))
    (check (sel-wait (lambda () (string-match "saved" (sel-output m))) 20))
    (check (string-match "saved from the child" (sel-output m)))
    (delete-process m)))

(define-test a-silent-manager-delays-exit-by-five-seconds-at-most
  (let ((m (sel-manager "--silent")))
    (let ((child (sel-child-rerid)))
      (check (equal (car child) 3))
      (check (string-match (regexp-quote "Error saving to X clipboard manager.\nIf the problem persists, set 'x-select-enable-clipboard-manager' to nil.\n")
                           (cdr child))))
    (check (string-match "save-targets UTF8_STRING" (sel-output m)))
    (delete-process m)))
