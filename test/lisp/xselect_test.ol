;; x11:
;;; xselect_test.ol --- owning X selections and answering other clients  -*- lexical-binding: t -*-

;; The rig's display, without a window manager: xclip, xsel and the
;; python3-xlib peers of test/x11 (xselect-requestor, xselect-manager) ask
;; for the selections the editor owns, whole and by INCR, and take them over.

(x-open-connection (getenv-internal "DISPLAY"))
(setq default-frame-alist nil)

;; What the minimal library leaves out.
(defun sel-prefix-p (prefix string)
  (and (>= (length string) (length prefix)) (equal (substring string 0 (length prefix)) prefix)))
(defun sel-lines (text)
  "The non-empty lines of TEXT."
  (let ((lines nil) (start 0))
    (while (string-match "\n" text start)
      (if (> (match-beginning 0) start) (setq lines (cons (substring text start (match-beginning 0)) lines)))
      (setq start (match-end 0)))
    (if (< start (length text)) (setq lines (cons (substring text start) lines)))
    (nreverse lines)))
(defun sel-live-p (p) (memq (process-status p) '(run open stop)))
(defun sel-file-text (file)
  (let ((b (get-buffer-create (generate-new-buffer-name " file"))))
    (save-current-buffer
      (set-buffer b)
      (insert-file-contents file)
      (prog1 (buffer-string) (kill-buffer b)))))

(defvar sel-peers (expand-file-name "../x11/" (file-name-directory load-file-name)))
(defvar sel-dir (let ((d (expand-file-name (make-temp-name "rerid-xselect-") "/tmp/"))) (make-directory d) d))
(setq kill-rerid-hook (cons (lambda () (delete-directory sel-dir t)) kill-rerid-hook))

(defun sel-frame (name)
  "A new small X frame NAME."
  (let ((f (x-create-frame (list (cons 'name name) '(width . 20) '(height . 6) '(menu-bar-lines . 0)
                                 '(tool-bar-lines . 0) '(vertical-scroll-bars . nil)))))
    (x-window-property "WM_NAME" f)     ; a round trip: the server has the window
    f))

(defvar sel-a (sel-frame "sel-a"))
(select-frame sel-a)

(defvar sel-errors nil "Errors that serving requests signalled, newest first.")

(defun sel-wait (predicate seconds)
  "Serve X events until PREDICATE gives non-nil, at most SECONDS; its last value.
An error from serving a request goes on `sel-errors'."
  (let ((end (+ (float-time) seconds)) (value nil))
    (while (and (not (setq value (funcall predicate))) (< (float-time) end))
      (condition-case err
          (accept-process-output nil 0.01)
        (error (setq sel-errors (cons err sel-errors)))))
    value))

(defun sel-start (program &rest args)
  "Start PROGRAM with ARGS, its output in a buffer of its own."
  (make-process :name program :noquery t :connection-type 'pipe :sentinel #'ignore
                :buffer (get-buffer-create (generate-new-buffer-name (concat " " program)))
                :command (cons program args)))

(defun sel-output (p)
  (save-current-buffer (set-buffer (process-buffer p)) (buffer-string)))

(defun sel-run (program &rest args)
  "Run PROGRAM with ARGS while the editor serves X events: (STATUS . OUTPUT)."
  (let ((p (apply #'sel-start program args)))
    (sel-wait (lambda () (not (sel-live-p p))) 120)
    (accept-process-output p 0)
    (prog1 (cons (process-exit-status p) (sel-output p)) (kill-buffer (process-buffer p)))))

(defun sel-ask (selection target &rest args)
  "The lines xselect-requestor prints for SELECTION and TARGET with ARGS."
  (sel-lines (cdr (apply #'sel-run (concat sel-peers "xselect-requestor") selection target args))))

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
        (RERID_ERROR . ,(lambda (_s _t _v) (signal 'error (list "Converter failed"))))
        (RERID_TYPE . ,(lambda (_s type _v) (cons 'STRING (format "%S" type))))))
(setq x-sent-selection-functions (list (lambda (s tg ok) (setq sel-sent (cons (list s tg ok) sel-sent)))))

(define-test the-text-targets-and-targets-through-xclip
  (x-own-selection-internal 'CLIPBOARD "hello sel")
  (check (x-selection-owner-p 'CLIPBOARD))
  (dolist (target '("UTF8_STRING" "STRING" "TEXT"))
    (check (equal (list target (sel-xclip "-selection" "clipboard" "-t" target))
                  (list target '(0 . "hello sel")))))
  (check (equal (sel-lines (cdr (sel-xclip "-selection" "clipboard" "-t" "TARGETS")))
                '("TARGETS" "UTF8_STRING" "STRING" "TEXT" "TIMESTAMP")))
  (check (equal (car sel-sent) '(CLIPBOARD TARGETS t))))

(define-test refusals
  (x-own-selection-internal 'CLIPBOARD "hello sel")
  (dolist (target '("RERID_REFUSED" "NO_SUCH_TARGET"))
    (setq sel-sent nil)
    (check (equal (list target (sel-ask "CLIPBOARD" target)) (list target '("refused"))))
    (check (equal sel-sent (list (list 'CLIPBOARD (intern target) nil)))))
  ;; A converter's error reaches the code that was waiting, and still refuses.
  (dolist (case '(("RERID_BAD" "Invalid data returned by selection-conversion function")
                  ("RERID_ERROR" "Converter failed")))
    (setq sel-sent nil sel-errors nil)
    (check (equal (sel-ask "CLIPBOARD" (car case)) '("refused")))
    (check (string-match (regexp-quote (car (cdr case))) (format "%S" sel-errors)))
    (check-not sel-sent))
  ;; Not owned at all.
  (check (equal (sel-ask "SECONDARY" "STRING") '("refused"))))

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
  (x-own-selection-internal 'RERID_ALIAS "decoy")
  (let ((x-selection-alias-alist '((RERID_ALIAS . 7) (RERID_ALIAS . CLIPBOARD))))
    (check (sel-prefix-p "value STRING 8 7 " (car (sel-ask "RERID_ALIAS" "STRING")))))
  (check (sel-prefix-p "value STRING 8 5 " (car (sel-ask "RERID_ALIAS" "STRING"))))
  (x-disown-selection-internal 'RERID_ALIAS))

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
    (let ((x-lost-selection-functions (list (lambda (s) (setq lost (cons s lost))))))
      (x-own-selection-internal 'SECONDARY "one")
      (x-own-selection-internal 'SECONDARY "second")
      (check (sel-prefix-p "value STRING 8 6 " (car (sel-ask "SECONDARY" "TEXT"))))
      (check-not lost)
      (check (eq (x-disown-selection-internal 'SECONDARY) t))
      (check-not (x-selection-owner-p t))
      (check (equal lost '(SECONDARY)))
      (check-not (x-disown-selection-internal 'SECONDARY)))))

(define-test another-client-taking-the-selection
  (x-own-selection-internal 'CLIPBOARD "mine")
  (let* ((lost nil)
         (x-lost-selection-functions (list (lambda (s) (setq lost (cons s lost)))))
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

;; INCR: the quantum is the largest request less 100 bytes; a chunk is at
;; most a mebibyte, however large the quantum.
(defvar sel-quantum
  (let ((text (cdr (sel-run "xdpyinfo"))))
    (string-match "maximum request size: *\\([0-9]+\\) bytes" text)
    (- (string-to-number (substring text (match-beginning 1) (match-end 1))) 100)))
(defvar sel-chunk (min sel-quantum 1048576))

(define-test one-quantum-whole-and-more-by-incr
  (x-own-selection-internal 'CLIPBOARD (make-string sel-quantum ?q))
  (let ((lines (sel-ask "CLIPBOARD" "STRING")))
    (check (sel-prefix-p (format "value STRING 8 %d " sel-quantum) (car lines))))
  (x-own-selection-internal 'CLIPBOARD (make-string (1+ sel-quantum) ?q))
  (let ((lines (sel-ask "CLIPBOARD" "STRING")))
    (check (equal (nth 0 lines) (format "incr %d" (1+ sel-quantum))))
    (check (equal (nth 1 lines) (format "chunks %d %d" (/ (+ sel-quantum sel-chunk) sel-chunk) sel-chunk)))
    (check (sel-prefix-p (format "value STRING 8 %d " (1+ sel-quantum)) (nth 2 lines)))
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
         (x-lost-selection-functions (list (lambda (s) (setq lost (cons s lost)))))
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
    (write-region
     (prin1-to-string '(progn
                     (x-open-connection (getenv-internal "DISPLAY"))
                     (select-frame (x-create-frame '((name . "child"))))
                     (setq selection-converter-alist
                           (list (cons 'UTF8_STRING (lambda (_s _t v) (cons 'UTF8_STRING v)))))
                     (x-own-selection-internal 'CLIPBOARD "from the child")
                     (kill-rerid 3)))
     nil program nil 'quiet)
    (let ((result (sel-run "sh" "-c" (format "'%s' --batch -l '%s' 2>'%s'"
                                             (expand-file-name invocation-name invocation-directory)
                                             program err))))
      (cons (car result) (sel-file-text err)))))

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

;; Requestors that vanish, MULTIPLE without its property or with atoms the
;; server lacks, forged requests: each is refused or dropped, none ends the
;; editor.  RERID_TEST_HOSTILE_COUNT makes the run longer.
(define-test hostile-requestors-leave-the-editor-serving
  (let* ((count (or (getenv-internal "RERID_TEST_HOSTILE_COUNT") "80"))
         (all '(TARGETS UTF8_STRING STRING TEXT TIMESTAMP RERID_REFUSED RERID_BAD RERID_ERROR))
         (selection-converter-alist (cons (cons 'TARGETS (lambda (_s _t _v) (apply #'vector all)))
                                          selection-converter-alist)))
    (x-own-selection-internal 'CLIPBOARD (make-string (* 2 sel-quantum) ?h))
    (check (equal (sel-run (concat sel-peers "xselect-hostile") "CLIPBOARD" count)
                  (cons 0 (format "served %s\n" count))))
    (check (frame-live-p sel-a))
    (x-own-selection-internal 'CLIPBOARD "still here")
    (check (equal (sel-xclip "-selection" "clipboard") '(0 . "still here")))))

(define-test timestamps-stale-and-current-time-requests
  ;; A selection never owned before, so that an old time still takes it.
  ;; Last: the editor's later ownerships would come at that old time too.
  (x-display-set-last-user-time 1000)
  (x-own-selection-internal 'RERID_STAMPED "stamped")
  (let ((lines (sel-ask "RERID_STAMPED" "TIMESTAMP")))
    (check (equal (car lines) "number 1000"))
    (check (sel-prefix-p "value INTEGER " (car (cdr lines)))))
  (check (equal (x-get-local-selection (list 'RERID_STAMPED "stamped" 1000 sel-a) 'TIMESTAMP) 1000))
  (check (equal (sel-ask "RERID_STAMPED" "STRING" "--time" "999") '("refused")))
  (dolist (time '("1000" "0"))
    (check (sel-prefix-p "value STRING 8 7 " (car (sel-ask "RERID_STAMPED" "STRING" "--time" time)))))
  (x-disown-selection-internal 'RERID_STAMPED))
