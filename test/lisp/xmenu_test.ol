;; x11:
;;; xmenu_test.ol --- dialogs, pop-up menus and the menu bar of an X frame  -*- lexical-binding: t -*-

;; A peer (test/x11/xmenu-peer) plays the user: it waits until the dialog
;; or menu is on the screen, then clicks, types or closes it as a window
;; manager would, while the editor sits in the menu's own event loop.

(startup--latin-script)
(x-open-connection (getenv-internal "DISPLAY"))
(setq default-frame-alist nil)

(defvar xmenu--peer-script (expand-file-name "../x11/xmenu-peer" (file-name-directory load-file-name)))
(defvar xmenu--frame (x-create-frame '((name . "menus") (width . 40) (height . 10) (menu-bar-lines . 0)
                                      (tool-bar-lines . 0) (vertical-scroll-bars . nil))))
(select-frame xmenu--frame)
(x-window-property "WM_NAME" xmenu--frame)  ; a round trip: the frame is mapped

(defvar xmenu--peer nil "The running peer process.")

(defun xmenu--start-peer (&rest args)
  "Start the peer with ARGS; it acts once what it waits for is shown."
  (let ((b (get-buffer-create (generate-new-buffer-name " peer"))))
    (setq xmenu--peer (apply #'start-process "peer" b "/usr/bin/python3" xmenu--peer-script args))))

(defun xmenu--peer-output ()
  "What the peer printed, once it has ended."
  (while (process-live-p xmenu--peer) (accept-process-output xmenu--peer 0.1))
  (let ((b (process-buffer xmenu--peer)))
    (prog1 (save-current-buffer (set-buffer b) (buffer-string)) (kill-buffer b))))

(defun xmenu--outcome (thunk)
  "THUNK's value as (value V), or (quit) when it quit, or the error."
  (condition-case err (list 'value (funcall thunk)) (quit '(quit)) (error err)))

(define-test message-box-is-an-information-dialog
  (xmenu--start-peer "dialog" "Information" "click")
  (check (equal (xmenu--outcome (lambda () (message-box "Saved %d files" 3))) '(value "Saved 3 files")))
  (check (equal (xmenu--peer-output) "Information\ndone\n"))
  (check-not (menu-or-popup-active-p)))

(define-test a-clicked-dialog-button-gives-its-value
  (xmenu--start-peer "dialog" "Question" "click")
  (check (equal (xmenu--outcome (lambda () (x-popup-dialog xmenu--frame '("Keep it?" ("Keep" . keep) ("Drop" . drop)))))
                '(value keep)))
  (check (equal (xmenu--peer-output) "Question\ndone\n")))

(define-test a-dialog-closed-by-the-window-manager-quits
  (xmenu--start-peer "dialog" "Question" "close")
  (check (equal (xmenu--outcome (lambda () (x-popup-dialog xmenu--frame '("Keep it?" ("Keep" . keep)))))
                '(quit)))
  (check (equal (xmenu--peer-output) "Question\ndone\n"))
  (check-not (menu-or-popup-active-p)))

(define-test an-empty-pop-up-menu-is-an-error
  (check (equal (xmenu--outcome (lambda () (x-popup-menu (list '(10 10) xmenu--frame) '("Title" ("Pane")))))
                '(error "Empty menu"))))

;;; xmenu_test.ol ends here
