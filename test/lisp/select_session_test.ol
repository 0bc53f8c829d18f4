;; x11: --wm openbox
;;; select_session_test.ol --- copying out of and into an editing session on X  -*- lexical-binding: t -*-

;; `rerid -Q FILE' on the rig's display: what is copied there is what
;; xclip reads, byte for byte; what xclip or xterm offer is what C-y,
;; S-insert and the middle button insert.

(defvar xs-probe (expand-file-name "../fixtures/x-session-probe.ol" (file-name-directory load-file-name)))
(load (concat harness-fixtures "x-session.ol") nil t)

(defvar ss-dir (xs-temp-dir "rerid-select-"))

(defun ss-session (name text)
  "Start a session visiting the file NAME holding TEXT; the file's name."
  (let ((file (expand-file-name name ss-dir)))
    (let ((coding-system-for-write 'utf-8-unix)) (write-region text nil file nil 'quiet))
    (unless (xs-start file) (harness-skip "the session's frame did not appear"))
    file))

(defun ss-same-bytes-p (a b)
  "Whether the files A and B hold the same bytes."
  (= 0 (call-process "cmp" nil nil nil "-s" a b)))

(defun ss-clipboard-to (file &rest args)
  "Write what xclip reads of the clipboard to FILE (with more ARGS); FILE."
  (apply #'call-process "sh" nil nil nil "-c"
         (concat "xclip -o -selection clipboard " (mapconcat #'identity args " ") " > " file) nil)
  file)

(define-test copied-text-is-what-other-programs-read
  ;; C-SPC, a motion and M-w: the line, ASCII and then not.
  (dolist (text '("plain words here\nnext\n" "h\303\251llo w\303\266rld \344\270\255\346\226\207 \342\234\223 \360\237\230\200\nnext\n"))
    (let ((text (decode-coding-string text 'utf-8-unix)))
      (ss-session "copy.txt" text)
      (xs-key "ctrl+space" "End" "alt+w")
      (check (equal (xs-ask 'mark-active) nil))
      (let ((line (substring text 0 (string-search "\n" text))))
        (check (equal (xs-read (ss-clipboard-to (expand-file-name "out" ss-dir))) line))
        ;; The other forms of text.
        (check (equal (decode-coding-string (xs-output "xclip" "-o" "-selection" "clipboard" "-t" "text/plain;charset=utf-8")
                                            'utf-8-unix)
                      line))
        (check (equal (xs-output "xsel" "--clipboard" "--output") line)))
      (let ((targets (xs-words (xs-output "xclip" "-o" "-selection" "clipboard" "-t" "TARGETS"))))
        (dolist (target '("UTF8_STRING" "STRING" "TEXT" "COMPOUND_TEXT" "TARGETS" "TIMESTAMP" "LENGTH"))
          (check (member target targets))))
      (xs-stop)))
  ;; The whole of a large file (INCR), C-x h and M-w.
  (let ((big (expand-file-name "big.txt" ss-dir)))
    (call-process "sh" nil nil nil "-c"
                  (format "seq 1 2600000 | sed 's/$/ some text on each line/' | head -c 20971520 > %s" big))
    (unless (xs-start big) (harness-skip "the session's frame did not appear"))
    (xs-key "ctrl+x" "h" "alt+w")
    (check (equal (xs-ask '(length (car kill-ring))) 20971520))
    (check (ss-same-bytes-p (ss-clipboard-to (expand-file-name "big-out" ss-dir)) big))
    (xs-stop)))

(define-test text-other-programs-offer-is-yanked
  (ss-session "paste.txt" "one two\n")
  ;; A kill in the session, then xclip's newer text: C-y takes xclip's,
  ;; M-y goes back to the kill.
  (xs-key "alt+d")
  (let ((offered (xs-write "offered" (decode-coding-string "from xclip \342\234\223" 'utf-8-unix))))
    (call-process "xclip" nil nil nil "-i" "-selection" "clipboard" offered))
  (xs-key "ctrl+e" "ctrl+y")
  (check (equal (xs-ask '(buffer-string)) (decode-coding-string " twofrom xclip \342\234\223\n" 'utf-8-unix)))
  (xs-key "alt+y")
  (check (equal (xs-ask '(buffer-string)) " twoone\n"))
  ;; Now the session owns the clipboard again: S-insert inserts its text.
  (xs-key "ctrl+a" "ctrl+k")
  (check (equal (xs-output "xclip" "-o" "-selection" "clipboard") " twoone"))
  (xs-key "shift+Insert" "shift+Insert")
  (check (equal (xs-ask '(buffer-string)) " twoone twoone\n"))
  (xs-stop))

(define-test the-middle-button-pastes-what-xterm-selected
  (let ((xterm (make-process :name "xterm" :noquery t :connection-type 'pipe :sentinel #'ignore
                             :command (list "xterm" "-geometry" "40x4+0+0" "-title" "selecting"
                                            "-e" "sh" "-c" "echo pickedword; sleep 600"))))
    (let ((id (car (xs-words (progn (xs-wait (lambda () (xs-words (xs-output "xdotool" "search" "--onlyvisible" "--name" "selecting"))) 60)
                                    (xs-output "xdotool" "search" "--onlyvisible" "--name" "selecting"))))))
      (unless id (harness-skip "xterm did not start"))
      (sleep-for 0.5)
      ;; A double click on the word xterm shows selects it.
      (call-process "xdotool" nil nil nil "mousemove" "--window" id "20" "9" "click" "--repeat" "2" "--delay" "80" "1")
      (unless (xs-wait (lambda () (equal (xs-output "xclip" "-o" "-selection" "primary") "pickedword")) 30)
        (harness-skip "xterm selected nothing")))
    (ss-session "middle.txt" "left right\n")
    (let ((xy (xs-ask '(probe-pixel 6))))
      (xs-click (car xy) (nth 1 xy) "2"))
    (check (equal (xs-ask '(buffer-string)) "left pickedwordright\n"))
    (check (equal (xs-ask '(point)) 16))
    (xs-stop)
    (kill-process xterm)))

(defvar ss-peers (expand-file-name "../x11/" (file-name-directory load-file-name)))

(defvar ss-outer nil "The session frame's top-level window.")

(defun ss-drop (type file)
  "What test/x11/dnd-source says dropping FILE's bytes as TYPE on the session's frame."
  (xs-output (concat ss-peers "dnd-source") ss-outer type file))

(define-test text-and-files-dropped-by-another-program
  (ss-session "drop.txt" "left right\n")
  (setq ss-outer (car (xs-words (xs-output "xdotool" "search" "--onlyvisible" "--name" "drop.txt"))))
  ;; Text lands where the pointer lets it go.
  (let ((xy (xs-ask '(probe-pixel 6))))
    (call-process "xdotool" nil nil nil "mousemove" "--window" xs-window
                  (number-to-string (car xy)) (number-to-string (nth 1 xy))))
  (check (equal (ss-drop "UTF8_STRING" (xs-write "dropped" (decode-coding-string "dropped \342\234\223 " 'utf-8-unix)))
                "accepted\nfinished 1 XdndActionCopy\n"))
  (check (equal (xs-ask '(buffer-string)) (decode-coding-string "left dropped \342\234\223 right\n" 'utf-8-unix)))
  ;; Files are visited.
  (let ((other (xs-write "visited file.txt" "visited text\n")))
    (check (equal (ss-drop "text/uri-list" (xs-write "uris" (concat "file://" (string-replace-plain " " "%20" other) "\r\n")))
                  "accepted\nfinished 1 XdndActionCopy\n"))
    (check (equal (xs-ask '(list (buffer-file-name) (buffer-string))) (list other "visited text\n"))))
  ;; A type the editor cannot take is refused.
  (check (equal (ss-drop "image/png" (xs-file "uris")) "refused\n"))
  (xs-stop))

(defun string-replace-plain (from to text)
  (let ((start 0) (out ""))
    (while (string-search from text start)
      (let ((at (string-search from text start)))
        (setq out (concat out (substring text start at) to) start (+ at (length from)))))
    (concat out (substring text start))))

(define-test zz-clean-up
  (delete-directory ss-dir t)
  (check t))

;;; select_session_test.ol ends here
