;; x11: --wm openbox
;;; xterm_state_test.ol --- frames under a window manager's hand  -*- lexical-binding: t -*-

;; Frames on the rig's server, which openbox manages; wmctrl and xdotool ask
;; the manager for what a user would, and the test reads the events that
;; come back.  The special events are read as events, not run: their
;; handlers are not shipped.

(defun state--output (program &rest args)
  (let ((b (get-buffer-create (generate-new-buffer-name " out"))))
    (set-buffer b)
    (apply #'call-process program nil b nil args)
    (prog1 (buffer-string) (kill-buffer b))))

(x-open-connection (getenv-internal "DISPLAY"))
(setq default-frame-alist nil)

(defun state--frame (name)
  "A new frame called NAME once the manager shows it, and its window id in hex."
  (let* ((f (x-create-frame (list (cons 'name name))))
         (id (format "0x%x" (string-to-number (frame-parameter f 'outer-window-id)))))
    (state--output "xdotool" "search" "--sync" "--onlyvisible" "--name" name)
    (cons f id)))

(defun state--collect (&optional enough)
  "The events that arrive, focus and frame switches left out: until ENOUGH,
called with those so far, is true (giving up after 20 s), and then until
none has come for a while."
  (let ((special-event-map (make-sparse-keymap))
        (while-no-input-ignore-events nil)  ; frame events count as input here
        (events nil) (idle 0) (waited 0))
    (while (if enough
               (and (not (funcall enough (reverse events))) (< waited 1000))
             (< idle 25))
      (if (input-pending-p)
          (let ((e (read-event nil nil 1)))
            (setq idle 0)
            (if (and e (not (memq (car-safe e) '(switch-frame focus-in focus-out move-frame))))
                (setq events (cons e events))))
        (setq idle (1+ idle) waited (1+ waited))
        (sleep-for 0.02)))
    (if enough
        (nconc (nreverse events) (state--collect))
      (nreverse events))))

(defun state--seen (event)
  "A test for `state--collect': EVENT has come."
  `(lambda (events) (member ',event events)))

(define-test closing-by-the-manager-deletes-the-frame
  ;; The manager's request arrives as the event that deletes the frame it names.
  (let* ((made (state--frame "state-close")) (f (car made)))
    (state--collect)
    (state--output "wmctrl" "-i" "-c" (cdr made))
    (let ((events (state--collect (lambda (events) events))))
      (check (equal events (list (list 'delete-frame (list f)))))
      (delete-frame (car (nth 1 (car events)))))
    (check-not (frame-live-p f))))

(define-test the-manager-iconifies-and-deiconifies
  (let* ((made (state--frame "state-icon")) (f (car made)))
    (state--collect)
    (iconify-frame f)
    (let ((events (state--collect (state--seen (list 'iconify-frame (list f))))))
      (check (member (list 'iconify-frame (list f)) events))
      (check-not (member (list 'make-frame-visible (list f)) events)))
    (check (eq (frame-visible-p f) 'icon))
    (check (string-match "Iconic" (state--output "xprop" "-id" (cdr made) "WM_STATE")))
    ;; The manager brings it back, as a click on its task would.
    (state--output "wmctrl" "-i" "-a" (cdr made))
    (let ((events (state--collect (state--seen (list 'make-frame-visible (list f))))))
      (check (member (list 'make-frame-visible (list f)) events)))
    (check (eq (frame-visible-p f) t))
    (delete-frame f)))

(define-test the-managers-states-reach-the-parameters
  (let* ((made (state--frame "state-states")) (f (car made)))
    (state--collect)
    ;; (Openbox keeps sticky frames on every desktop without saying so.)
    (dolist (case '(("add,maximized_vert,maximized_horz" fullscreen maximized)
                    ("remove,maximized_vert,maximized_horz" fullscreen nil)
                    ("add,fullscreen" fullscreen fullboth)
                    ("remove,fullscreen" fullscreen nil)
                    ("add,shaded" shaded t)
                    ("remove,shaded" shaded nil)))
      (state--output "wmctrl" "-i" "-r" (cdr made) "-b" (car case))
      (state--collect (lambda (_) (equal (frame-parameter f (nth 1 case)) (nth 2 case))))
      (check (equal (list (car case) (frame-parameter f (nth 1 case))) (list (car case) (nth 2 case)))))
    (delete-frame f)))
