;; x11:
;;; xmenu_test.ol --- dialogs, pop-up menus and the menu bar of an X frame  -*- lexical-binding: t -*-

;; A peer (test/x11/xmenu-peer) plays the user: it waits until the dialog
;; or menu is on the screen, then clicks, types or closes it as a window
;; manager would, while the editor sits in the menu's own event loop.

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
    (setq xmenu--peer (make-process :name "peer" :buffer b :connection-type 'pipe :sentinel #'ignore
                                     :command (append (list "/usr/bin/python3" xmenu--peer-script) args)))))

(defun xmenu--peer-output ()
  "What the peer printed, once it has ended."
  (while (memq (process-status xmenu--peer) '(run open)) (accept-process-output xmenu--peer 0.1))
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
  (check (equal (xmenu--outcome (lambda () (x-popup-menu (list '(10 10) xmenu--frame) (make-sparse-keymap "Nothing bound"))))
                '(error "Empty menu"))))

;; Pop-up menus, with the keys a person would type at them.

(defun xmenu--popup (keys menu &optional click)
  "The outcome of popping MENU up while the peer types KEYS at it; a menu
asked for by a click when CLICK."
  (apply #'xmenu--start-peer "menu" keys)
  (prog1 (xmenu--outcome
          (lambda ()
            (x-popup-menu (if click
                              (list 'mouse-1 (list xmenu--frame nil '(10 . 10) 0))
                            (list '(10 10) xmenu--frame))
                          menu)))
    (xmenu--peer-output)))

(define-test a-pop-up-menu-gives-the-chosen-value
  (let ((menu '("Title" ("Pane" ("a" . 1) ("b" . 2) ("c" . 3)))))
    (check (equal (xmenu--popup '("Down" "Down" "Return") menu) '(value 2)))
    (check (equal (xmenu--popup '("Down" "Return") menu t) '(value 1)))))

(define-test escape-quits-a-keyboard-menu-and-answers-nil-to-a-click
  (let ((menu '("Title" ("Pane" ("a" . 1)))))
    (check (equal (xmenu--popup '("Escape") menu) '(quit)))
    (check (equal (xmenu--popup '("Escape") menu t) '(value nil)))
    (check-not (menu-or-popup-active-p))))

(define-test a-keymap-menu-gives-the-events-to-its-binding
  (let ((top (make-sparse-keymap "Top")) (outer (make-sparse-keymap "Outer")) (inner (make-sparse-keymap "Inner")))
    (define-key inner [deep] '(menu-item "Deep" ignore))
    (define-key outer [in] (list 'menu-item "In" inner))
    (define-key top [out] (list 'menu-item "Out" outer))
    (check (equal (xmenu--popup '("Down" "Right" "Right" "Return") top) '(value (out in deep))))))

;; The menu bar of a frame, above its frame widget.

(defvar xmenu--hits 0)
(defun xmenu--hit () (interactive) (setq xmenu--hits (1+ xmenu--hits)))
(define-key global-map [menu-bar xtest] (cons "Xtest" (make-sparse-keymap "Xtest")))
(define-key global-map [menu-bar xtest hit] '(menu-item "Hit" xmenu--hit))
(defvar xmenu--bar-frame (x-create-frame '((name . "bar") (width . 40) (height . 10) (menu-bar-lines . 1)
                                          (tool-bar-lines . 0) (vertical-scroll-bars . nil))))
(x-window-property "WM_NAME" xmenu--bar-frame)

(defun xmenu--output (program &rest args)
  (let ((b (get-buffer-create (generate-new-buffer-name " out"))))
    (save-current-buffer
      (set-buffer b)
      (apply #'call-process program nil b nil args)
      (prog1 (buffer-string) (kill-buffer b)))))

(defun xmenu--frame-y (frame)
  "Where FRAME's window starts below the top of its shell, by xwininfo."
  (x-window-property "WM_NAME" frame)
  (let ((text (xmenu--output "xwininfo" "-id" (frame-parameter frame 'window-id))))
    (string-match "Relative upper-left Y: *\\(-?[0-9]+\\)" text)
    (string-to-number (substring text (match-beginning 1) (match-end 1)))))

(defun xmenu--events-while-peer-runs ()
  "The input that arrives while the peer acts and a little after."
  (let ((events nil) (idle 0))
    (while (or (memq (process-status xmenu--peer) '(run open)) (< idle 20))
      (if (input-pending-p)
          (let ((e (read-event nil nil 1)))
            (setq idle 0)
            (if (and e (not (eq (car-safe e) 'switch-frame))) (setq events (cons e events))))
        (setq idle (1+ idle))
        (sleep-for 0.02)))
    (xmenu--peer-output)
    (nreverse events)))

(define-test the-menu-bar-sits-above-the-frame-widget
  (check (> (xmenu--frame-y xmenu--bar-frame) 0))
  (check (= (xmenu--frame-y xmenu--frame) 0)))

(define-test choosing-from-the-menu-bar-runs-the-binding
  (select-frame xmenu--bar-frame)
  (xmenu--start-peer "menu" "Down" "Return")
  (check-not (x-menu-bar-open-internal xmenu--bar-frame))
  (let ((events (xmenu--events-while-peer-runs)))
    ;; The frame's own event is a list headed by `menu-bar'.
    (check (equal events '((menu-bar) xtest hit)))
    (check (eq (key-binding (vconcat events)) 'xmenu--hit))
    (command-execute (key-binding (vconcat events)))
    (check (= xmenu--hits 1)))
  (check-not (menu-or-popup-active-p)))

;; Redisplay updates the bar shallowly, after running the update hooks
;; itself; the first such update of a frame goes deep and runs them again.
(define-test the-first-shallow-update-goes-deep
  (let* ((runs 0)
         (activate-menubar-hook (list (lambda () (setq runs (1+ runs)))))
         (f (x-create-frame '((name . "shallow") (width . 40) (height . 10) (menu-bar-lines . 1))))
         (counts nil))
    (x-window-property "WM_NAME" f)
    (select-frame f)
    (let ((i 0))
      (while (< i 3)
        (setq runs 0)
        (force-mode-line-update t)
        (redisplay t)
        (setq counts (cons runs counts) i (1+ i))))
    (setq counts (nreverse counts))
    (check (> (car counts) 1))
    (check (equal (cdr counts) '(1 1)))
    (select-frame xmenu--frame)
    (delete-frame f)))

(define-test accelerate-menu-opens-the-menu-bar-too
  (check (eq (symbol-function 'accelerate-menu) (symbol-function 'x-menu-bar-open-internal)))
  (check (equal (interactive-form 'accelerate-menu) '(interactive "i"))))

(define-test c-g-closes-the-menu-bar-menu
  (select-frame xmenu--bar-frame)
  (xmenu--start-peer "menu" "ctrl+g")
  (x-menu-bar-open-internal xmenu--bar-frame)
  (check (equal (xmenu--events-while-peer-runs) nil))
  (check-not (menu-or-popup-active-p)))

(define-test menu-bar-lines-zero-removes-the-bar
  (let ((f (x-create-frame '((name . "gone") (width . 40) (height . 10) (menu-bar-lines . 1)))))
    (x-window-property "WM_NAME" f)
    (check (> (xmenu--frame-y f) 0))
    (modify-frame-parameters f '((menu-bar-lines . 0)))
    (check (= (xmenu--frame-y f) 0))
    (delete-frame f)))

;;; xmenu_test.ol ends here
