;;; killing_test.ol --- the mark, the region, killing and yanking, as typed  -*- lexical-binding: t -*-

;; Each case puts a text in a buffer shown in the selected window, "|" where
;; point is and "^" where the mark is (active), and types keys through the
;; command loop as a keyboard macro, so that a run of kills is judged by
;; `last-command' as when a person types it.

(defun kt-put (text)
  "Show a buffer holding TEXT without its \"|\" and \"^\"; point and an active mark there."
  (switch-to-buffer (get-buffer-create "killing-test"))
  (setq buffer-read-only nil)
  (erase-buffer)
  (set-marker (mark-marker) nil)
  (setq mark-active nil mark-ring nil)
  (insert text)
  (let ((mark nil) (point nil))
    (goto-char (point-min))
    (while (re-search-forward "[|^]" nil t)
      (if (eq (char-after (match-beginning 0)) ?|) (setq point (match-beginning 0)) (setq mark (match-beginning 0)))
      (replace-match ""))
    ;; A mark after point moved back when point's "|" went.
    (if (and mark point (> mark point)) (setq mark (1- mark)))
    (when mark (set-marker (mark-marker) mark) (setq mark-active t))
    (goto-char (or point (point-max)))))

(defun kt-shown ()
  "The buffer's text with \"|\" at point."
  (concat (buffer-substring (point-min) (point)) "|" (buffer-substring (point) (point-max))))

(defvar kt-error nil "The error the last keys signalled, or nil.")

(defun kt-type (keys)
  "Type KEYS (a vector) as a person would; an error stops them and is kept."
  (setq kt-error nil last-command nil)
  (condition-case err
      (execute-kbd-macro keys)
    (error (setq kt-error err))))

(defun kt-case (before keys &optional ring)
  "Type KEYS into BEFORE with RING as the kill ring: (SHOWN KILLS ERROR-MESSAGE)."
  (setq kill-ring ring kill-ring-yank-pointer ring)
  (kt-put before)
  (kt-type keys)
  (list (kt-shown) kill-ring (and kt-error (error-message-string kt-error))))

(define-test killing-and-yanking-as-typed
  ;; (BEFORE KEYS AFTER KILL-RING-AFTER ERROR [KILL-RING-BEFORE])
  (dolist (row '(;; C-k: to the end of the line, the newline at its end.
                 ("one| two\nthree" [?\C-k] "one|\nthree" (" two") nil)
                 ("one|\nthree" [?\C-k] "one|three" ("\n") nil)
                 ("one| two\nthree" [?\C-k ?\C-k] "one|three" (" two\n") nil)
                 ("one|" [?\C-k] "one|" nil "End of buffer")
                 ;; Arguments: whole lines forward, back to the line's start, backward.
                 ("a|b\nc\nd\ne" [?\M-2 ?\C-k] "a|d\ne" ("b\nc\n") nil)
                 ("a|b\nc\nd\ne" [?\C-u ?2 ?\C-k] "a|d\ne" ("b\nc\n") nil)
                 ("ab|c\nd" [?\C-u ?0 ?\C-k] "|c\nd" ("ab") nil)
                 ("a\nb\nc|d" [?\M-- ?\C-k] "a\n|d" ("b\nc") nil)
                 ;; Words: runs forward append, runs backward prepend.
                 ("|one two three" [?\M-d ?\M-d] "| three" ("one two") nil)
                 ("one two|" [?\M-\d ?\M-\d] "|" ("one two") nil)
                 ("one |two three" [?\M-d ?\M-\d] "| three" ("one two") nil)
                 ;; Another command between two kills starts a new kill.
                 ("|one two" [?\M-d ?\C-f ?\M-d] " |" ("two" "one") nil)
                 ;; C-d and DEL kill only with an argument.
                 ("|abcdef" [?\M-3 ?\C-d] "|def" ("abc") nil)
                 ("|abc" [?\C-d] "|bc" nil nil)
                 ("abcdef|" [?\M-2 ?\d] "abcd|" ("ef") nil)
                 ("ab|" [?\M-3 ?\d] "ab|" nil "Beginning of buffer")
                 ;; The region: C-w kills it, M-w copies it, a kill after joins.
                 ("^one two| three" [?\C-w] "| three" ("one two") nil)
                 ("|one two" [?\C-@ ?\M-f ?\C-w] "| two" ("one") nil)
                 ("^one| two" [?\M-w] "one| two" ("one") nil)
                 ("^one| two" [?\M-w ?\M-d] "one|" ("one two") nil)
                 ("one|" [?\C-w] "one|" nil "The mark is not set now, so there is no region")
                 ("a|bc" [?\C-x ?h ?\C-w] "|" ("abc") nil)
                 ;; Yanking the newest, cycling back through older ones, wrapping.
                 ("x|" [?\C-y] "xc|" ("c" "b" "a") nil ("c" "b" "a"))
                 ("x|" [?\C-y ?\M-y] "xb|" ("c" "b" "a") nil ("c" "b" "a"))
                 ("x|" [?\C-y ?\M-y ?\M-y ?\M-y] "xc|" ("c" "b" "a") nil ("c" "b" "a"))
                 ("x|" [?\C-u ?\C-y] "x|c" ("c" "b" "a") nil ("c" "b" "a"))
                 ("x|" [?\M-2 ?\C-y] "xb|" ("c" "b" "a") nil ("c" "b" "a"))
                 ("x|" [?\M-y] "x|" ("c") "Previous command was not a yank" ("c"))
                 ("x|" [?\C-y] "x|" nil "Kill ring is empty")
                 ;; A kill, then its yank elsewhere.
                 ("one |two\nx" [?\M-d ?\C-n ?\C-e ?\C-y] "one \nxtwo|" ("two") nil)))
    (let ((got (kt-case (nth 0 row) (nth 1 row) (nth 5 row))))
      (check (equal (list (nth 0 row) (nth 1 row) got)
                    (list (nth 0 row) (nth 1 row) (list (nth 2 row) (nth 3 row) (nth 4 row))))))))

(define-test the-mark-and-its-ring
  ;; C-x C-x swaps point and mark and activates the mark.
  (kt-put "ab^cd|ef")
  (setq mark-active nil)
  (kt-type [?\C-x ?\C-x])
  (check (equal (list (point) (mark t) mark-active) '(3 5 t)))
  ;; C-SPC pushes the old mark; C-u C-SPC goes back to it, the ring turning.
  (kt-put "|abcdef")
  (kt-type [?\C-@ ?\C-f ?\C-f ?\C-@ ?\C-f ?\C-f ?\C-@ ?\C-f])
  (check (equal (list (point) (mark t) (length mark-ring)) '(6 5 2)))
  (kt-type [?\C-u ?\C-@])
  (check (equal (list (point) (mark t)) '(5 3)))
  (kt-type [?\C-u ?\C-@])
  (check (equal (list (point) (mark t)) '(3 1)))
  (kt-put "abc|")
  (kt-type [?\C-x ?\C-x])
  (check (equal (error-message-string kt-error) "No mark set in this buffer"))
  ;; C-x h: the whole text, point at its start.
  (kt-put "ab|c")
  (kt-type [?\C-x ?h])
  (check (equal (list (point) (mark t) mark-active) '(1 4 t))))

(define-test transient-mark-mode-and-the-region
  (let ((transient-mark-mode t))
    ;; A change ends the region; a motion keeps it.
    (kt-put "|one two")
    (kt-type [?\C-@ ?\M-f])
    (check (equal (list mark-active (region-beginning) (region-end)) '(t 1 4)))
    (kt-type [?x])
    (check-not mark-active)
    (let ((mark-even-if-inactive nil))
      (check-error mark-inactive (region-beginning)))
    ;; The region the command loop hands to PRIMARY.
    (kt-put "^one two| three")
    (check (equal (funcall region-extract-function nil) "one two"))
    (check (equal (funcall region-extract-function 'bounds) '((1 . 8))))
    ;; An inactive mark still bounds C-w.
    (kt-put "^one two| three")
    (setq mark-active nil)
    (kt-type [?\C-w])
    (check (equal (kt-shown) "| three"))))

(define-test kills-outside-the-keys
  ;; The ring keeps `kill-ring-max' kills.
  (let ((kill-ring nil) (kill-ring-max 3))
    (dolist (s '("1" "2" "3" "4")) (kill-new s))
    (check (equal kill-ring '("4" "3" "2")))
    (kill-append "x" nil)
    (kill-append "y" t)
    (check (equal kill-ring '("y4x" "3" "2"))))
  ;; Other programs are handed each kill, and their newer text comes first.
  (let* ((handed nil) (offered "theirs")
         (interprogram-cut-function (lambda (s) (setq handed (cons s handed))))
         (interprogram-paste-function (lambda () (prog1 offered (setq offered nil))))
         (kill-ring nil))
    (kill-new "mine")
    (check (equal handed '("mine")))
    (check (equal (current-kill 0) "theirs"))
    ;; Taken in, not handed back out.
    (check (equal handed '("mine")))
    (check (equal kill-ring '("theirs" "mine")))
    (check (equal (current-kill 0) "theirs")))
  ;; A read-only buffer: the text is saved all the same, the error signalled.
  (kt-put "^one| two")
  (setq buffer-read-only t kill-ring nil)
  (kt-type [?\C-w])
  (check (equal (list (car kt-error) kill-ring (kt-shown)) '(buffer-read-only ("one") "one| two")))
  (setq buffer-read-only nil))
