;;; window_configuration_test.ol --- saving and restoring a frame's window layout  -*- lexical-binding: t -*-

(load (concat harness-fixtures "window-helpers.ol") nil t)

(defun wconf-in (buffer thunk)
  "Call THUNK with BUFFER current, then go back."
  (let ((old (current-buffer)))
    (set-buffer buffer)
    (prog1 (funcall thunk) (set-buffer old))))

(defun wconf-buffer (name text)
  "A buffer NAME holding TEXT, made afresh."
  (let ((b (get-buffer-create name)))
    (wconf-in b (lambda () (erase-buffer) (insert text)))
    b))

(defun wconf-two (name)
  "The frame split into the selected window A over B showing buffer NAME: (A B)."
  (let* ((a (window-test-reset)) (b (window-test-split a 10 'below)))
    (set-window-buffer b (wconf-buffer name "0123456789"))
    (set-window-point b 4)
    (list a b)))

(define-test restoring-brings-back-the-same-windows
  (let* ((ab (wconf-two "wconf-b")) (a (car ab)) (b (nth 1 ab))
         (ga (window-test-geometry a)) (gb (window-test-geometry b))
         (root (frame-root-window))
         (config (current-window-configuration)))
    (check (window-configuration-p config))
    (check-not (window-configuration-p (selected-window)))
    (check (eq (window-configuration-frame config) (selected-frame)))
    (check (equal (prin1-to-string config) "#<window-configuration>"))
    (delete-other-windows-internal a)
    (set-window-point a 1)
    (check-not (window-live-p b))
    (check (eq (set-window-configuration config) t))
    (check (window-live-p b))
    (check (eq (frame-root-window) root))
    (check (equal (window--children root) (list a b)))
    (check (equal (window-test-geometry a) ga))
    (check (equal (window-test-geometry b) gb))
    (check (eq (window-buffer b) (get-buffer "wconf-b")))
    (check (= (window-point b) 4))
    (check (eq (selected-window) a))
    (window-test-reset)
    (kill-buffer "wconf-b")))

(define-test equality-ignores-positions-and-compares-buffers
  (let* ((ab (wconf-two "wconf-eq")) (b (nth 1 ab))
         (before (current-window-configuration)))
    (set-window-point b 8)
    (set-window-start b 3)
    (set-window-hscroll b 2)
    (check (window-configuration-equal-p before (current-window-configuration)))
    (set-window-buffer b "*scratch*")
    (check-not (window-configuration-equal-p before (current-window-configuration)))
    (set-window-buffer b "wconf-eq")
    (check (window-configuration-equal-p before (current-window-configuration)))
    ;; Geometry counts: the same buffers in other sizes differ.
    (window-test-delete b)
    (check-not (window-configuration-equal-p before (current-window-configuration)))
    (check-error wrong-type-argument (window-configuration-equal-p before 1))
    (check-error wrong-type-argument (window-configuration-frame 1))
    (check-error wrong-type-argument (set-window-configuration nil))
    (window-test-reset)
    (kill-buffer "wconf-eq")))

(define-test persistent-parameters
  (let ((a (window-test-reset)))
    (let ((window-persistent-parameters '((clone-of . t) (wconf-skipped))))
      (set-window-parameter a 'clone-of 'saved)
      (set-window-parameter a 'wconf-skipped 'saved)
      (set-window-parameter a 'wconf-other 1)
      (let ((config (current-window-configuration)))
        (set-window-parameter a 'clone-of 'changed)
        (set-window-parameter a 'wconf-skipped 'changed)
        (set-window-parameter a 'wconf-other 2)
        (set-window-configuration config)
        (check (eq (window-parameter a 'clone-of) 'saved))
        (check (eq (window-parameter a 'wconf-skipped) 'changed))
        (check (eql (window-parameter a 'wconf-other) 2))
        ;; A parameter saved as nil clears the window's value.
        (set-window-parameter a 'clone-of nil)
        (setq config (current-window-configuration))
        (set-window-parameter a 'clone-of 'again)
        (set-window-configuration config)
        (check-not (window-parameter a 'clone-of))))
    ;; A circular list saves nothing and is dropped.
    (let ((window-persistent-parameters (list (cons 'clone-of t))))
      (setcdr window-persistent-parameters window-persistent-parameters)
      (current-window-configuration)
      (check-not window-persistent-parameters))
    (set-window-parameter a 'clone-of nil)))

(define-test windows-of-killed-buffers
  ;; Each row: window-restore-killed-buffer-windows, whether B was dedicated,
  ;; whether B was deleted before its buffer was killed, then whether B is
  ;; live after the restore and whether it is dedicated.  A B left showing
  ;; the buffer that replaced the killed one keeps its saved dedication.
  (dolist (row '((nil t nil t t) (nil nil nil t nil) (delete nil nil t nil)
                 (nil t t nil nil) (nil nil t t nil) (dedicated t t nil nil)
                 (delete nil t nil nil) (keep t t t nil)))
    (let* ((ab (wconf-two "wconf-kill")) (b (nth 1 ab))
           (window-restore-killed-buffer-windows (car row)))
      (set-window-dedicated-p b (nth 1 row))
      (let ((config (current-window-configuration)))
        (when (nth 2 row) (window-test-delete b))
        (kill-buffer "wconf-kill")
        (check (eq (set-window-configuration config) t))
        (check (equal (list row (and (window-live-p b) t) (and (window-live-p b) (window-dedicated-p b)))
                      (list row (nth 3 row) (nth 4 row))))
        (when (window-live-p b)
          (check (buffer-live-p (window-buffer b)))))
      (window-test-reset))))

(define-test the-killed-buffer-function
  (let* ((calls nil)
         (window-restore-killed-buffer-windows
          (lambda (frame windows how) (push (list frame windows how) calls))))
    ;; B deleted when its buffer dies: the entry ends in nil; B kept showing
    ;; another buffer: in t.
    (dolist (deleted '(t nil))
      (setq calls nil)
      (let* ((ab (wconf-two "wconf-fn")) (b (nth 1 ab)) (buffer (window-buffer b)))
        (set-window-dedicated-p b 'side)
        (let ((config (current-window-configuration)))
          (when deleted (window-test-delete b))
          (kill-buffer buffer)
          (set-window-configuration config)
          (check (equal calls (list (list (selected-frame) (list (list b buffer 1 4 'side (not deleted)))
                                          'configuration))))
          (check (window-live-p b))))
      (window-test-reset))
    ;; An error in the function is caught.
    (let* ((config (progn (wconf-two "wconf-fn") (current-window-configuration)))
           (window-restore-killed-buffer-windows (lambda (&rest _) (error "Boom"))))
      (kill-buffer "wconf-fn")
      (check (eq (set-window-configuration config) t)))
    (window-test-reset)))

(define-test the-mini-window-and-the-minibuffer-fields
  (let* ((a (window-test-reset)) (mini (minibuffer-window)) (old (window-buffer mini))
         (config (current-window-configuration)) (other (wconf-buffer "wconf-mini" "")))
    ;; Without an active minibuffer the scroll window is saved as nil.
    (setq minibuffer-scroll-window a)
    (set-window-buffer mini other)
    (set-window-configuration config nil t)
    (check (eq (window-buffer mini) other))
    (check-not minibuffer-scroll-window)
    (set-window-configuration config)
    (check (eq (window-buffer mini) old))
    (kill-buffer other)))

(define-test the-current-buffer-and-its-point
  (let* ((ab (wconf-two "wconf-cur")) (b (nth 1 ab)))
    (set-buffer "wconf-cur")
    (goto-char 6)
    (let ((config (current-window-configuration)))
      (set-buffer "*scratch*")
      (wconf-in "wconf-cur" (lambda () (goto-char 2)))
      (set-window-configuration config)
      (check (eq (current-buffer) (get-buffer "wconf-cur")))
      ;; The selected window shows another buffer: the buffer's own point
      ;; stays, not the one of the snapshot.
      (check (= (point) 2))
      (check (= (window-point b) 4)))
    (window-test-reset)
    (kill-buffer "wconf-cur")))

;;; window_configuration_test.ol ends here
