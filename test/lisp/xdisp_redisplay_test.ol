;;; xdisp_redisplay_test.ol --- the top-level redisplay and window redisplay on the initial frame  -*- lexical-binding: t -*-

;; A batch run's frame has no screen, but with `redisplay-skip-initial-frame'
;; nil redisplay lays its windows out all the same: window starts, ends and
;; the hooks it runs show what it decided.

(load (concat harness-fixtures "window-helpers.ol") nil t)

(defun redisplay-test-lines (n)
  "A buffer of N lines \"line 1\" .. \"line N\", shown in the selected window."
  (let ((b (get-buffer-create "redisplay-test")))
    (set-buffer b)
    (erase-buffer)
    (let ((i 1))
      (while (<= i n) (insert (format "line %d\n" i)) (setq i (1+ i))))
    (set-window-buffer (selected-window) b)
    (set-window-start (selected-window) 1 t)
    (goto-char (point-min))
    b))

(defun redisplay-test-line-at (pos)
  "The number N of the line \"line N\" that holds POS."
  (save-excursion
    (goto-char pos)
    (string-to-number (substring (buffer-substring (line-beginning-position) (line-end-position)) 5))))

(defmacro redisplay-test-in (buffer &rest body)
  `(save-current-buffer (set-buffer ,buffer) ,@body))

(defun redisplay-test-run ()
  (let ((redisplay-skip-initial-frame nil)) (redisplay t)))

(define-test redisplay-entry-refusals
  ;; Each row: the settings, and whether the pre-redisplay function ran.
  (let* ((calls 0) (pre-redisplay-function (lambda (_) (setq calls (1+ calls)))))
    (dolist (row '(((redisplay-skip-initial-frame nil) (inhibit-redisplay nil) t)
                   ((redisplay-skip-initial-frame t) (inhibit-redisplay nil) nil)
                   ((redisplay-skip-initial-frame nil) (inhibit-redisplay t) nil)))
      (setq calls 0)
      (let ((redisplay-skip-initial-frame (nth 1 (nth 0 row))) (inhibit-redisplay (nth 1 (nth 1 row))))
        (redisplay t))
      (check (equal (list row (> calls 0)) (list row (nth 2 row)))))))

(define-test redisplay-recenters-point-that-left-the-window
  (redisplay-test-lines 200)
  (redisplay-test-run)
  (check (= (window-start) 1))
  (let ((middle (/ (window-body-height) 2)))
    ;; Far below: point's line lands on the middle row.
    (goto-char (point-min))
    (forward-line 120)
    (redisplay-test-run)
    (check (= (- (redisplay-test-line-at (point)) (redisplay-test-line-at (window-start))) middle))
    (check (<= (window-start) (point) (window-end)))
    ;; Near the top: moving back by the centering distance reaches the
    ;; buffer's start, so the window starts there.
    (goto-char (point-min))
    (forward-line 3)
    (redisplay-test-run)
    (check (= (window-start) 1))
    ;; Point still inside the window keeps the start.
    (forward-line 5)
    (redisplay-test-run)
    (check (= (window-start) 1))))

(define-test redisplay-forced-start-moves-point
  (redisplay-test-lines 200)
  (redisplay-test-run)
  (let ((start (save-excursion (goto-char (point-min)) (forward-line 99) (point))))
    ;; Point at line 1 is outside the forced window: it moves to the middle row.
    (set-window-start (selected-window) start)
    (redisplay-test-run)
    (check (= (window-start) start))
    ;; The first row whose bottom reaches half the text height.
    (check (= (- (redisplay-test-line-at (point)) 100) (1- (/ (window-body-height) 2))))))

(define-test redisplay-pre-redisplay-error-is-logged
  (redisplay-test-lines 200)
  (forward-line 150)
  (let ((pre-redisplay-function (lambda (_) (error "Broken hook"))))
    (redisplay-test-run))
  ;; The window was still laid out around point.
  (check (<= (window-start) (point) (window-end)))
  (redisplay-test-in "*Messages*"
    (check (string-match "Error during redisplay: .*Broken hook" (buffer-string)))))

(define-test redisplay-watchdog-skips-one-window
  (redisplay-test-lines 200)
  (let* ((long (get-buffer-create "redisplay-long"))
         (a (selected-window))
         (b (window-test-split a (/ (window-pixel-height a) 2) 'below)))
    (redisplay-test-in long
      (erase-buffer)
      (insert (make-string 200000 ?x)))
    (set-window-buffer b long)
    (setq delayed-warnings-list nil)
    (let ((max-redisplay-ticks 2000))
      ;; The long line's window gives up; the other one is laid out.
      (forward-line 150)
      (redisplay-test-run)
      (check (<= (window-start a) (point) (window-end a)))
      (check (equal (car delayed-warnings-list)
                    '(error "Window showing buffer redisplay-long takes too long to redisplay")))
      ;; Unchanged, the buffer is left alone; changed, it is tried again.
      (setq delayed-warnings-list nil)
      (force-window-update)
      (redisplay-test-run)
      (check (null delayed-warnings-list))
      (redisplay-test-in long (insert "y"))
      (force-window-update)
      (redisplay-test-run)
      (check (consp delayed-warnings-list)))
    (setq delayed-warnings-list nil)
    (window-test-reset)))

(define-test resize-mini-frame-fits-the-text
  ;; On a frame whose root window shows five lines: the frame takes their height.
  (let ((before (frame-text-lines)) (b (get-buffer-create "mini-frame-text")))
    (set-window-buffer (selected-window) b)
    (set-buffer b)
    (erase-buffer)
    (insert "1\n2\n3\n4\n5")
    (window--resize-mini-frame (selected-frame))
    (check (= (frame-text-lines) 5))
    (set-frame-height nil before)
    (window-test-reset)))

(define-test redisplay-nested-call-returns-at-once
  ;; A scroll hook runs inside redisplay; its own redisplay must not run the
  ;; pre-redisplay function again.
  (redisplay-test-lines 200)
  (redisplay-test-run)
  (let* ((pre 0) (seen nil)
         (pre-redisplay-function (lambda (_) (setq pre (1+ pre))))
         (window-scroll-functions (list (lambda (_w _s) (let ((before pre)) (redisplay t) (push (- pre before) seen))))))
    (forward-line 150)
    (redisplay-test-run)
    (check (equal seen '(0)))))

(define-test redisplay-looping-hook-is-bounded
  ;; The scroll hook of each forced start selects the other window and
  ;; forces its start: every pass asks for one more.  The call stops, says
  ;; so once in the log, and the next redisplay is free to try again.
  (redisplay-test-lines 20)
  (let* ((a (selected-window))
         (b (window-test-split a (/ (window-pixel-height a) 2) 'below))
         (calls 0)
         (log-start (redisplay-test-in (get-buffer-create "*Messages*") (point-max))))
    (ignore b)
    (redisplay-test-run)
    (let ((window-scroll-functions
           (list (lambda (_w _s)
                   (setq calls (1+ calls))
                   (select-window (next-window))
                   (set-window-start (selected-window) (window-start))))))
      (set-window-start a 1)
      (redisplay-test-run))
    (check (= calls 100))
    (redisplay-test-in "*Messages*"
      (let ((logged (buffer-substring log-start (point-max))) (n 0) (from 0))
        (while (string-match "Redisplay gave up after 100 passes" logged from)
          (setq n (1+ n) from (match-end 0)))
        (check (= n 1))))
    (window-test-reset)))
