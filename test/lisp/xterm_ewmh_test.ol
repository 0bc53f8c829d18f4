;; x11: --wm openbox
;;; xterm_ewmh_test.ol --- X frames under a window manager that speaks EWMH  -*- lexical-binding: t -*-

;; Two frames on the rig's server under openbox: the states it sets from
;; their parameters, the opacity and icons they publish, their stacking
;; order and which one it activates, as xprop reads them.  Openbox works on
;; what it is sent in its own time, so each check waits (boundedly) for the
;; property to settle.

(x-open-connection (getenv-internal "DISPLAY"))
(setq default-frame-alist nil)

(defvar ewmh--a (x-create-frame '((name . "ewmh-a"))))
(defvar ewmh--b (x-create-frame '((name . "ewmh-b"))))

(defun ewmh--output (program &rest args)
  ;; A round trip first: what the frames asked of the server has been sent.
  (x-window-property "WM_NAME" ewmh--a)
  (let ((b (get-buffer-create (generate-new-buffer-name " out"))))
    (set-buffer b)
    (apply #'call-process program nil b nil args)
    (prog1 (buffer-string) (kill-buffer b))))

(defun ewmh--outer (frame) (frame-parameter frame 'outer-window-id))
(defun ewmh--xprop (frame &rest props) (apply #'ewmh--output "xprop" "-id" (ewmh--outer frame) props))

(defun ewmh--settled (fn)
  "FN's value once it is non-nil, giving the manager up to ten seconds; else nil."
  (let ((n 0) (v nil))
    (while (and (not (setq v (funcall fn))) (< n 200))
      (sleep-for 0.05)
      (setq n (1+ n)))
    v))

(defun ewmh--has (pattern text) (and (string-match pattern text) t))
(defun ewmh--all (pred list)
  (let ((ok t))
    (dolist (x list ok) (if (not (funcall pred x)) (setq ok nil)))))
(defun ewmh--match (pattern text)
  "The first group of PATTERN in TEXT, or nil."
  (and (string-match pattern text) (substring text (match-beginning 1) (match-end 1))))

(defun ewmh--id (id) (format "0x%x" (string-to-number id)))

(defun ewmh--stacking ()
  "The root's _NET_CLIENT_LIST_STACKING as a list of hex ids, bottom first."
  (let ((text (ewmh--output "xprop" "-root" "_NET_CLIENT_LIST_STACKING")) (ids nil) (start 0))
    (while (string-match "0x[0-9a-f]+" text start)
      (setq ids (cons (substring text (match-beginning 0) (match-end 0)) ids) start (match-end 0)))
    (nreverse ids)))

(defun ewmh--above-p (upper lower)
  "Whether frame UPPER is stacked above frame LOWER."
  (let ((order (ewmh--stacking)))
    (> (length (member (ewmh--id (ewmh--outer lower)) order))
       (length (member (ewmh--id (ewmh--outer upper)) order)))))

(ewmh--output "xdotool" "search" "--sync" "--onlyvisible" "--name" "ewmh-a")
(ewmh--output "xdotool" "search" "--sync" "--onlyvisible" "--name" "ewmh-b")

(define-test states-the-manager-sets
  ;; Parameters, then the _NET_WM_STATE atoms that must be there and must not.
  (dolist (row '((((shaded . t)) ("SHADED") ())
                 (((shaded . nil)) () ("SHADED"))
                 (((skip-taskbar . t)) ("SKIP_TASKBAR") ())
                 (((z-group . above)) ("ABOVE" "SKIP_TASKBAR") ("BELOW"))
                 (((z-group . below)) ("BELOW") ("ABOVE"))
                 (((z-group . above-suspended)) ("BELOW") ("ABOVE"))
                 (((z-group . nil)) () ("ABOVE" "BELOW"))
                 (((skip-taskbar . nil)) () ("SKIP_TASKBAR"))))
    (modify-frame-parameters ewmh--a (car row))
    (let ((state (lambda ()
                   (let ((text (ewmh--xprop ewmh--a "_NET_WM_STATE")))
                     (and (ewmh--all (lambda (s) (ewmh--has (concat "_NET_WM_STATE_" s "\\b") text)) (nth 1 row))
                          (ewmh--all (lambda (s) (not (ewmh--has (concat "_NET_WM_STATE_" s "\\b") text)))
                                     (nth 2 row))
                          text)))))
      (check (ewmh--settled state))))
  (check-error error (modify-frame-parameters ewmh--a '((z-group . sideways)))))

(define-test opacity-from-alpha
  (let ((opacity (lambda ()
                   (let ((text (ewmh--xprop ewmh--a "_NET_WM_WINDOW_OPACITY")))
                     (let ((n (ewmh--match "= \\([0-9]+\\)" text))) (and n (string-to-number n)))))))
    (dolist (row '((50 20 2147483647)
                   (10 20 858993459)      ; raised to `frame-alpha-lower-limit'
                   (10 0.05 429496729)
                   (100 20 4294967295)))
      (let ((frame-alpha-lower-limit (nth 1 row)))
        (modify-frame-parameters ewmh--a (list (cons 'alpha (car row))))
        (check (equal (funcall opacity) (nth 2 row)))))))

(define-test icons-in-the-hints
  ;; Made with the frame: the built-in icon, and the frame's name as icon name.
  (let ((hints (ewmh--xprop ewmh--a "WM_HINTS" "WM_ICON_NAME")))
    (check (ewmh--has "bitmap id # to use for icon: 0x" hints))
    (check (ewmh--has "bitmap id # of mask for icon: 0x" hints))
    (check (ewmh--has "WM_ICON_NAME(STRING) = \"ewmh-a\"" hints)))
  ;; A text icon takes a new icon name; a bitmap file gives a new pixmap.
  (modify-frame-parameters ewmh--a '((icon-type . nil)))
  (modify-frame-parameters ewmh--a '((icon-name . "notes")))
  (check (ewmh--has "WM_ICON_NAME(STRING) = \"notes\"" (ewmh--xprop ewmh--a "WM_ICON_NAME")))
  (let ((pixmap (lambda () (ewmh--match "to use for icon: \\(0x[0-9a-f]+\\)" (ewmh--xprop ewmh--b "WM_HINTS"))))
        (file (concat (make-temp-name (expand-file-name "ewmh-icon" (or (getenv-internal "TMPDIR") "/tmp"))) ".xbm")))
    (let ((before (funcall pixmap)))
      (set-buffer (get-buffer-create " icon"))
      (insert "#define i_width 8\n#define i_height 2\nstatic unsigned char i_bits[] = {\n  0xff, 0x81 };\n")
      (write-region (point-min) (point-max) file nil 'silent)
      (kill-buffer " icon")
      (modify-frame-parameters ewmh--b (list (cons 'icon-type file)))
      (delete-file file)
      (check before)
      (check (funcall pixmap))
      (check-not (equal (funcall pixmap) before))))
  ;; The icon position: given once, and one coordinate alone.
  (dolist (row '((((icon-left . 5) (icon-top . 6)) "5, 6")
                 (((name . "renamed")) "5, 6")
                 (((icon-left . 7)) "7, 0")))
    (modify-frame-parameters ewmh--a (car row))
    (check (ewmh--has (concat "starting position for icon: " (nth 1 row))
                           (ewmh--xprop ewmh--a "WM_HINTS")))))

(define-test raising-and-lowering
  (dolist (step '((raise-frame ewmh--a) (lower-frame ewmh--a) (raise-frame ewmh--b) (raise-frame ewmh--a)))
    (funcall (car step) (symbol-value (nth 1 step)))
    (let ((other (if (eq (nth 1 step) 'ewmh--a) ewmh--b ewmh--a))
          (this (symbol-value (nth 1 step))))
      (check (ewmh--settled (lambda () (if (eq (car step) 'raise-frame)
                                          (ewmh--above-p this other)
                                        (ewmh--above-p other this))))))))

(defun ewmh--active-p (frame)
  (ewmh--has (concat "# " (ewmh--id (ewmh--outer frame)) "$") (ewmh--output "xprop" "-root" "_NET_ACTIVE_WINDOW")))

(define-test the-manager-activates-the-frame-asked-for
  ;; Each way of asking, from each frame to the other.
  (dolist (row '((imitate-pager ewmh--b) (newer-time ewmh--a) (nil ewmh--b) (raise-and-focus ewmh--a)))
    (let ((x-allow-focus-stealing (car row))
          (target (symbol-value (nth 1 row))))
      (x-focus-frame target)
      (check (ewmh--settled (lambda () (ewmh--active-p target)))))))

(defvar ewmh--embedder-script (expand-file-name "../x11/xembed-peer" (file-name-directory load-file-name)))

(defun ewmh--peer-output (proc buffer pattern)
  "The first group of PATTERN in what PROC has written to BUFFER, waiting for it."
  (ewmh--settled (lambda ()
                   (accept-process-output proc 0.05)
                   (ewmh--match pattern (save-current-buffer (set-buffer buffer) (buffer-string))))))

(defun ewmh--parent (id)
  (let ((hex (ewmh--match "Parent window id: 0x\\([0-9a-f]+\\)" (ewmh--output "xwininfo" "-children" "-id" id))))
    (and hex (string-to-number hex 16))))

(define-test embedded-in-another-clients-window
  (let* ((buffer (get-buffer-create " embedder"))
         (proc (make-process :name "embedder" :buffer buffer :connection-type 'pipe
                             :command (list "/usr/bin/python3" ewmh--embedder-script)))
         (id (ewmh--peer-output proc buffer "\\`\\([0-9]+\\)\n"))
         (frame (and id (x-create-frame (list '(name . "embedded") (cons 'parent-id (string-to-number id)))))))
    (check id)
    (check (equal (ewmh--parent (ewmh--outer frame)) (string-to-number id)))
    ;; Asking for the focus asks the embedder, with the time unknown.
    (make-frame-visible frame)
    (x-focus-frame frame)
    (check (ewmh--peer-output proc buffer "^xembed \\(0 3 0 0 0\\)$"))
    (delete-frame frame)
    (delete-process proc)))
