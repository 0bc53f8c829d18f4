;; x11: --dpi 96
;;; xterm_wait_test.ol --- X events handled while Lisp waits  -*- lexical-binding: t -*-

;; A batch run never fetches the keys that reach its frame, so they stay in
;; the input ring.  The frame must still follow what other clients do to its
;; window while Lisp sleeps: another client sets the window's _NET_WM_STATE
;; and the frame's parameters follow within a few short sleeps.

(x-open-connection (getenv-internal "DISPLAY"))
(setq default-frame-alist nil)
(defvar wait--frame (x-create-frame '((name . "wait"))))
(defvar wait--id (frame-parameter wait--frame 'outer-window-id))

(defun wait--run (program &rest args)
  (let ((b (get-buffer-create (generate-new-buffer-name " out"))))
    (set-buffer b)
    (apply #'call-process program nil b nil args)
    (prog1 (buffer-string) (kill-buffer b))))

(defun wait--sleeps-until (fn limit)
  "Sleep 20 ms at a time, at most LIMIT times, until FN is non-nil; FN's value."
  (let ((n 0) (v nil))
    (while (and (not (setq v (funcall fn))) (< n limit))
      (sleep-for 0.02)
      (setq n (1+ n)))
    v))

(wait--run "xdotool" "search" "--sync" "--onlyvisible" "--name" "wait")
(wait--run "xdotool" "windowfocus" "--sync" wait--id)
;; A key that nobody reads: the ring is not empty from now on.
(wait--run "xdotool" "key" "--window" wait--id "a")
(wait--sleeps-until (lambda () (input-pending-p)) 250)

(defun wait--set-state (&rest atoms)
  "Have another client set the frame window's _NET_WM_STATE to ATOMS."
  (wait--run "xprop" "-id" wait--id "-f" "_NET_WM_STATE" "32a"
             "-set" "_NET_WM_STATE" (mapconcat #'identity atoms ",")))

(define-test state-set-by-another-client-is-seen-while-sleeping
  (check (input-pending-p))
  (dolist (row '((("_NET_WM_STATE_FULLSCREEN") fullboth)
                 (("_NET_WM_STATE_ABOVE") nil)
                 (("_NET_WM_STATE_FULLSCREEN") fullboth)
                 (("_NET_WM_STATE_BELOW") nil)))
    (apply #'wait--set-state (car row))
    ;; The property is on the server once xprop has gone: a couple of
    ;; sleeps are enough for the frame to read it.
    (check (equal (list (car row) (car (cdr row)))
                  (list (car row)
                        (progn (wait--sleeps-until
                                (lambda () (eq (frame-parameter wait--frame 'fullscreen) (car (cdr row)))) 10)
                               (frame-parameter wait--frame 'fullscreen)))))))

(define-test state-is-seen-by-a-sleep-alone
  ;; One sleep, no other call that reads the connection.
  (wait--set-state "_NET_WM_STATE_FULLSCREEN")
  (sleep-for 0.05)
  (check (eq (frame-parameter wait--frame 'fullscreen) 'fullboth))
  (wait--set-state "_NET_WM_STATE_ABOVE")
  (sleep-for 0.05)
  (check (eq (frame-parameter wait--frame 'fullscreen) nil)))
