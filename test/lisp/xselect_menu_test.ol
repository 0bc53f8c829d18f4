;; x11:
;;; xselect_menu_test.ol --- selection requests made while a pop-up menu is up  -*- lexical-binding: t -*-

;; While a menu runs its own event loop, requests for the editor's
;; selections are kept aside and served from that loop's waits or once the
;; menu goes, never lost.  A shell peer waits for the menu
;; (test/x11/xmenu-peer), asks with xclip, then picks an item with xdotool.

(x-open-connection (getenv-internal "DISPLAY"))
(setq default-frame-alist nil)

(defvar menu-frame (x-create-frame '((name . "sel-menu") (width . 40) (height . 10) (menu-bar-lines . 0)
                                     (tool-bar-lines . 0) (vertical-scroll-bars . nil))))
(select-frame menu-frame)
(x-window-property "WM_NAME" menu-frame)  ; a round trip: the frame is mapped

(defvar menu-peers (expand-file-name "../x11/" (file-name-directory load-file-name)))
(defvar menu-converted nil "Whether a menu was up at each conversion, newest first.")
(setq selection-converter-alist
      (list (cons 'STRING (lambda (_s _t v)
                            (setq menu-converted (cons (menu-or-popup-active-p) menu-converted))
                            (cons 'STRING v)))))

(defun menu-peer (keys &optional wait)
  "Start the peer: once a menu shows, xclip asks for PRIMARY in the
background; after WAIT tenths of a second at most for its answer, xdotool
types KEYS.  It prints whether the answer came before the keys, then
xclip's status and output."
  (let ((script (concat "/usr/bin/python3 " menu-peers "xmenu-peer menu >/dev/null; "
                        "out=$(mktemp); xclip -o -selection primary -t STRING >$out 2>&1 & x=$!; "
                        "i=0; while kill -0 $x 2>/dev/null && [ $i -lt " (number-to-string (or wait 100))
                        " ]; do sleep 0.1; i=$((i+1)); done; "
                        "if kill -0 $x 2>/dev/null; then echo pending; else echo answered; fi; "
                        "xdotool key " (mapconcat #'identity keys " ") "; "
                        "wait $x; echo status $?; cat $out; rm -f $out")))
    (make-process :name "peer" :noquery t :connection-type 'pipe :sentinel #'ignore
                  :buffer (get-buffer-create (generate-new-buffer-name " peer"))
                  :command (list "sh" "-c" script))))

(defun menu-peer-output (p)
  "What peer P printed, once it has ended (the editor serving meanwhile)."
  (let ((end (+ (float-time) 60)))
    (while (and (memq (process-status p) '(run open)) (< (float-time) end))
      (accept-process-output nil 0.05)))
  (accept-process-output p 0)
  (prog1 (save-current-buffer (set-buffer (process-buffer p)) (buffer-string))
    (kill-buffer (process-buffer p))))

(defun menu-pop-up (keys &optional wait)
  "The value of a pop-up menu the peer answers with KEYS, and what it printed."
  (let* ((p (menu-peer keys wait))
         (value (condition-case err
                    (x-popup-menu (list '(10 10) menu-frame) '("Title" ("Pane" ("a" . 1) ("b" . 2))))
                  (quit 'quit)
                  (error err))))
    (list value (menu-peer-output p))))

(define-test a-request-during-a-menu-is-answered
  (x-own-selection-internal 'PRIMARY "chosen text")
  (setq menu-converted nil)
  ;; Served by the menu's own wait, while it is still up.
  (check (equal (menu-pop-up '("Down" "Down" "Return"))
                '(2 "answered\nstatus 0\nchosen text")))
  (check (equal menu-converted '(t)))
  (check-not (menu-or-popup-active-p))
  ;; Dismissed at once, before the request may have been served: the
  ;; answer still comes, during the menu or after it.
  (setq menu-converted nil)
  (let ((r (menu-pop-up '("Escape") 0)))
    (check (equal (list (car r) (substring (nth 1 r) (string-match "status" (nth 1 r))))
                  '(quit "status 0\nchosen text"))))
  (check (equal (length menu-converted) 1))
  ;; And once the menu is gone, as ever.
  (setq menu-converted nil)
  (let ((p (make-process :name "xclip" :noquery t :connection-type 'pipe :sentinel #'ignore
                         :buffer (get-buffer-create " xclip")
                         :command (list "xclip" "-o" "-selection" "primary" "-t" "STRING"))))
    (check (equal (menu-peer-output p) "chosen text")))
  (check (equal menu-converted '(nil)))
  (x-disown-selection-internal 'PRIMARY))
