;; x11: --wm openbox
;;; xterm_keys_test.ol --- keys typed and wheels turned on an X frame  -*- lexical-binding: t -*-

;; A frame on the rig's server is given the focus by the window manager;
;; xdotool types into it while the test reads what arrives.  The keymap
;; holds the non-ASCII characters typed beforehand: a key xdotool binds for
;; one press only may be unbound again before a reader can look it up.

(defun keys--output (program &rest args)
  (let ((b (get-buffer-create (generate-new-buffer-name " out"))))
    (set-buffer b)
    (apply #'call-process program nil b nil args)
    (prog1 (buffer-string) (kill-buffer b))))

;; The quit key is chosen by the server's vendor, before the display opens.
(defvar keys--vendor
  (let ((info (keys--output "xdpyinfo")))
    (and (string-match "vendor string: *\\(.*\\)" info) (substring info (match-beginning 1) (match-end 1)))))
(setq x-quit-keysym (list (cons keys--vendor #xffc9)))  ; F12
;; Keys are looked up here without an input method, whose compose rules
;; would take the dead key; input contexts have tests of their own.
(x-open-connection (getenv-internal "DISPLAY") "*useXIM: false")
(setq default-frame-alist nil)
(defvar keys--frame (x-create-frame '((name . "keys"))))
(defvar keys--id (frame-parameter keys--frame 'outer-window-id))
(keys--output "xdotool" "search" "--sync" "--onlyvisible" "--name" "keys")
(keys--output "xdotool" "windowactivate" "--sync" keys--id)

(keys--output "xmodmap" "-e" "keycode 250 = eacute Eacute" "-e" "keycode 251 = U4E2D" "-e" "keycode 252 = dead_grave")

(defun keys--collect ()
  "The events that arrive until none has for a while, switch-frame ones left out."
  (let ((events nil) (idle 0))
    (while (< idle 25)
      (if (input-pending-p)
          (let ((e (read-event nil nil 1)))
            (setq idle 0)
            (if (and e (not (eq (car-safe e) 'switch-frame))) (setq events (cons e events))))
        (setq idle (1+ idle))
        (sleep-for 0.02)))
    (nreverse events)))

(defun keys--xdotool (&rest args)
  "Run xdotool with ARGS in the background; the events it makes."
  (apply #'call-process "xdotool" nil 0 nil args)
  (keys--collect))

(define-test typed-text-lands-in-the-buffer
  (let ((events (keys--xdotool "type" "--delay" "60" "ab é中")))
    (check (equal events (list ?a ?b ?\s ?é ?中)))
    (set-buffer (get-buffer-create "typed"))
    (let ((e events))
      (while e (insert (car e)) (setq e (cdr e))))
    (check (equal (buffer-string) "ab é中"))))

(define-test function-dead-and-modifier-keys
  (check (equal (keys--xdotool "key" "--delay" "60" "F5" "shift" "Control_L" "dead_grave" "ctrl+b" "alt+x"
                               "shift+Home")
                (list 'f5 'dead-grave ?\C-b ?\M-x 'S-home))))

(define-test keysym-table-and-modifier-variables
  ;; As it was made, though it came through the dump.
  (check (equal (list (hash-table-test x-keysym-table) (hash-table-size x-keysym-table)) '(eql 900)))
  (puthash #xffc2 ?x x-keysym-table)
  (check (equal (keys--xdotool "key" "F5") (list ?x)))
  (remhash #xffc2 x-keysym-table)
  (let ((extra-keyboard-modifiers #x8000000))
    (check (equal (keys--xdotool "key" "a") (list ?\M-a))))
  (let ((x-meta-keysym 'super))
    (check (equal (keys--xdotool "key" "alt+a") (list ?\s-a))))
  (check (equal (x-get-modifier-masks) '(0 64 0 0 8))))

(defun keys--quit-flag-after (&rest keys)
  "Whether pressing KEYS sets `quit-flag', which is then cleared."
  (let ((inhibit-quit t) (n 0))
    (apply #'call-process "xdotool" nil 0 nil "key" "--delay" "100" keys)
    (while (< n 30)
      (input-pending-p)
      (sleep-for 0.02)
      (setq n (1+ n)))
    (prog1 quit-flag (setq quit-flag nil))))

(define-test quit-key-twice-quits
  (check-not (keys--quit-flag-after "F12"))
  (check (equal (keys--collect) nil))
  (check (keys--quit-flag-after "F12" "F12")))

(define-test wheel-buttons-make-the-turns-they-are-bound-to
  ;; Below the menu and tool bars, over the text.
  (keys--output "xdotool" "mousemove" "--window" keys--id "40" "100")
  (let ((mouse-wheel-buttons '((4 . wheel-up) (5 . wheel-down) (6 . wheel-left) (7 . wheel-right))))
    (check (equal (mapcar #'car-safe (keys--xdotool "click" "4" "click" "5" "click" "6" "click" "7"))
                  '(wheel-up wheel-down wheel-left wheel-right)))))
