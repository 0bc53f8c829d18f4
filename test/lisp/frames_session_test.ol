;; x11: --wm openbox
;;; frames_session_test.ol --- an editing session on X as a person drives it  -*- lexical-binding: t -*-

;; `rerid -Q FILE' on the rig's display under openbox: typing, clicking,
;; the scroll bar, the menu bar and the close button, each seen in what the
;; file holds once saved or in what the session answers at F12.

(defvar xs-probe (expand-file-name "../fixtures/x-session-probe.ol" (file-name-directory load-file-name)))
(load (concat harness-fixtures "x-session.ol") nil t)

(defun fs-session (text)
  "Start a session visiting a file holding TEXT; the file's name."
  (let ((file (expand-file-name "text.txt" (xs-temp-dir "rerid-frames-"))))
    (let ((coding-system-for-write 'utf-8-unix)) (write-region text nil file nil 'quiet))
    (unless (xs-start file) (harness-skip "the session's frame did not appear"))
    file))

(defun fs-done (file)
  (xs-stop)
  (delete-directory (file-name-directory file) t))

(define-test typed-keys-edit-as-on-a-terminal
  (let ((file (fs-session "")))
    (xs-type "ab")
    (xs-key "Return")
    (xs-type "cdx")
    (xs-key "BackSpace" "Tab")
    (xs-type "e")
    (xs-key "Left" "Left" "Delete")
    (check (equal (xs-ask '(buffer-string)) "ab\ncde"))
    ;; The keypad types what it shows; Home, End and the words move.
    (xs-key "End" "KP_Enter" "KP_1" "KP_Add" "KP_2")
    (xs-key "ctrl+Left" "BackSpace" "Home" "Delete" "End")
    (xs-type "!")
    (check (equal (xs-ask '(buffer-string)) "ab\ncde\n2!"))
    (xs-key "ctrl+x" "ctrl+s")
    (check (equal (xs-ask '(buffer-modified-p)) nil))
    (check (equal (xs-read file) "ab\ncde\n2!"))
    (fs-done file)))

(define-test a-click-moves-point-and-a-drag-makes-the-region
  (let ((file (fs-session "alpha beta\ngamma delta\n")))
    (let ((xy (xs-ask '(probe-pixel 18))))
      (xs-click (car xy) (nth 1 xy) "1")
      (check (equal (xs-ask '(point)) 18))
      (xs-type "X")
      (check (equal (xs-ask '(buffer-string)) "alpha beta\ngamma Xdelta\n")))
    ;; A drag from "beta" to "gamma": the region, and PRIMARY with it.
    (let ((from (xs-ask '(probe-pixel 7))) (to (xs-ask '(probe-pixel 17))))
      (call-process "xdotool" nil nil nil "mousemove" "--window" xs-window
                    (number-to-string (car from)) (number-to-string (nth 1 from)) "mousedown" "1"
                    "mousemove" "--window" xs-window
                    (number-to-string (car to)) (number-to-string (nth 1 to)) "mouseup" "1")
      (check (equal (xs-ask '(list mark-active (region-beginning) (region-end))) '(t 7 17)))
      (check (equal (xs-output "xclip" "-o" "-selection" "primary") "beta\ngamma")))
    (fs-done file)))

(defun fs-scroll-bar ()
  "(X Y WIDTH HEIGHT) of the selected window's vertical scroll bar, in the frame's window."
  (let ((bars nil))
    (dolist (id (xs-words (xs-output "xdotool" "search" "--name" "verticalScrollBar")))
      (let ((info (xs-output "xwininfo" "-id" id)))
        (when (string-match "Width: \\([0-9]+\\)\n *Height: \\([0-9]+\\)" info)
          (push (list id (string-to-number (match-string-plain 1 info))
                      (string-to-number (match-string-plain 2 info)))
                bars))))
    ;; The tallest is the text window's; the other the minibuffer's.
    (let ((bar (car (sort bars (lambda (a b) (> (nth 2 a) (nth 2 b)))))))
      (car bar))))

(defun match-string-plain (n text) (substring text (match-beginning n) (match-end n)))

(define-test dragging-the-thumb-scrolls
  (let ((lines nil))
    (dotimes (i 300) (push (format "line %d\n" (1+ i)) lines))
    (let ((file (fs-session (apply #'concat (nreverse lines))))
          (bar (fs-scroll-bar)))
      (check (stringp bar))
      ;; The thumb is dragged with the middle button, a step at a time.
      (dolist (args '(("mousemove" "--window" BAR "8" "10" "mousedown" "2")
                      ("mousemove" "--window" BAR "8" "100") ("mousemove" "--window" BAR "8" "200")
                      ("mousemove" "--window" BAR "8" "300") ("mouseup" "2")))
        (apply #'call-process "xdotool" nil nil nil (mapcar (lambda (a) (if (eq a 'BAR) bar a)) args))
        (sleep-for 0.2))
      (let ((line (xs-ask '(line-number-at-pos (window-start)))))
        (check (and (integerp line) (> line 100) (< line 250))))
      ;; The wheel scrolls the other way, a few lines a turn.
      (let ((before (xs-ask '(window-start))) (xy (xs-ask '(probe-pixel (window-start)))))
        (xs-click (car xy) (nth 1 xy) "4")
        (check (< (xs-ask '(window-start)) before)))
      (fs-done file))))

(defun fs-popup ()
  "(X Y WIDTH HEIGHT) of the menu shown, on the root window; nil when none is."
  (let ((found nil))
    (dolist (line (split-lines (xs-output "xwininfo" "-root" "-children")))
      (when (and (not found)
                 (string-match "^ +\\(0x[0-9a-f]+\\) (has no name): ()  \\([0-9]+\\)x\\([0-9]+\\)\\+\\(-?[0-9]+\\)\\+\\(-?[0-9]+\\)" line))
        (let ((id (match-string-plain 1 line))
              (geometry (mapcar (lambda (n) (string-to-number (match-string-plain n line))) '(4 5 2 3))))
          ;; Smaller than the frame the window manager puts around the
          ;; editor's, and shown: menus that closed may stay, unmapped.
          (when (and (> (nth 2 geometry) 40) (> (nth 3 geometry) 40)
                     (< (nth 2 geometry) 500) (< (nth 3 geometry) 500)
                     (string-match "IsViewable" (xs-output "xwininfo" "-id" id)))
            (setq found geometry)))))
    found))

(defun split-lines (text)
  (let ((lines nil) (start 0))
    (while (string-match "\n" text start)
      (push (substring text start (match-beginning 0)) lines)
      (setq start (match-end 0)))
    (nreverse lines)))

(define-test a-click-on-file-then-save-saves
  (let ((file (fs-session "text\n")))
    (xs-type "more ")
    (check (equal (xs-ask '(buffer-modified-p)) t))
    (let ((outer (car (xs-words (xs-output "xdotool" "search" "--onlyvisible" "--name" "text.txt")))))
      ;; "File" is the menu bar's first item, at the frame's top left.
      (call-process "xdotool" nil nil nil "mousemove" "--window" outer "12" "10" "click" "1")
      (let ((menu (xs-wait #'fs-popup 30)))
        (check menu)
        (when menu
          ;; Save is the second of the six items.
          (call-process "xdotool" nil nil nil "mousemove" (number-to-string (+ (nth 0 menu) 20))
                        (number-to-string (+ (nth 1 menu) (/ (* 3 (nth 3 menu)) 12))) "click" "1"))))
    (check (xs-wait (lambda () (equal (xs-read file) "more text\n")) 30))
    (check (equal (xs-ask '(buffer-modified-p)) nil))
    (fs-done file)))

(define-test the-close-button-asks-then-leaves
  (let ((file (fs-session "kept\n")))
    (xs-type "changed ")
    (check (equal (xs-ask '(buffer-modified-p)) t))
    (let ((outer (car (xs-words (xs-output "xdotool" "search" "--onlyvisible" "--name" "text.txt")))))
      ;; As the window manager's close button does.
      (call-process "wmctrl" nil nil nil "-i" "-c" outer))
    (check (xs-wait (lambda () (let ((m (xs-ask-now '(current-message)))) (and (stringp m) (string-match "Save" m)))) 30))
    (check-not (xs-ended-p))
    (xs-answer-prompt "y")
    (check (xs-wait #'xs-ended-p 30))
    (check (equal (xs-read file) "changed kept\n"))
    (fs-done file)))

(define-test f10-and-the-control-click-pop-menus-up-and-c-z-iconifies
  (let* ((file (fs-session "menus\n"))
         (outer (car (xs-words (xs-output "xdotool" "search" "--onlyvisible" "--name" "text.txt")))))
    (check-not (fs-popup))
    ;; F10 opens the menu bar's first menu; C-g closes it again.
    (xs-key "F10")
    (check (xs-wait #'fs-popup 30))
    (xs-key "ctrl+g")
    (check (xs-wait (lambda () (not (fs-popup))) 30))
    ;; C-mouse-1: the buffers menu, where the click was.
    (let ((xy (xs-ask '(probe-pixel 3))))
      (call-process "xdotool" nil nil nil "mousemove" "--window" xs-window
                    (number-to-string (car xy)) (number-to-string (nth 1 xy))
                    "keydown" "ctrl" "click" "1" "keyup" "ctrl"))
    (check (xs-wait #'fs-popup 30))
    (xs-key "Escape")
    (xs-wait (lambda () (not (fs-popup))) 10)
    (when (fs-popup) (xs-key "ctrl+g"))
    (check (xs-wait (lambda () (not (fs-popup))) 30))
    (check (equal (xs-ask '(buffer-name)) "text.txt"))
    ;; C-z: the window manager shows the frame as an icon.
    (xs-key "ctrl+z")
    (check (xs-wait (lambda () (string-match "Iconic" (xs-output "xprop" "-id" outer "WM_STATE"))) 30))
    (fs-done file)))

;;; frames_session_test.ol ends here
