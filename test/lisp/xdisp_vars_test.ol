;;; xdisp_vars_test.ol --- the display engine's variables, as a dumped program has them  -*- lexical-binding: t -*-

(define-test display-variable-defaults
  ;; Each row: a variable and its value at registration, but for the two the
  ;; start-up Lisp sets: `resize-mini-windows' and `redisplay--inhibit-bidi'.
  (dolist (row '((message-log-max 1000) (hscroll-margin 5) (overlay-arrow-string "=>")
                 (truncate-partial-width-windows 50) (tool-bar-button-margin 4) (resize-mini-windows grow-only)
                 (messages-buffer-name "*Messages*") (inhibit-message nil) (max-mini-window-height 0.25)
                 (maximum-scroll-margin 0.25) (display-pixels-per-inch 72.0) (line-number-display-limit-width 200)
                 (overlay-arrow-variable-list (overlay-arrow-position)) (void-text-area-pointer arrow)
                 (tab-bar-border internal-border-width) (pre-redisplay-function ignore) (max-redisplay-ticks 0)
                 (scroll-minibuffer-conservatively t) (redisplay--inhibit-bidi nil) (overline-margin 2)
                 (tool-bar-max-label-size 14) (nobreak-char-display t) (hourglass-delay 1)
                 (redisplay-adhoc-scroll-in-resize-mini-windows t) (auto-raise-tab-bar-buttons t)))
    (check (equal (list (car row) (symbol-value (car row))) row)))
  (check (eq frame-title-format icon-title-format))
  (check (equal frame-title-format '(multiple-frames "%b" ("" "%b - KRU Rerid at " system-name))))
  (check (eq (char-table-subtype glyphless-char-display) 'glyphless-char-display))
  (check (eq (char-table-extra-slot glyphless-char-display 0) 'empty-box))
  (check (hash-table-p redisplay--all-windows-cause))
  (check (hash-table-p redisplay--mode-lines-cause)))

(define-test display-variables-buffer-local-when-set
  (set-buffer (get-buffer-create "vars-test"))
  (dolist (row '((display-line-numbers t) (display-line-numbers-offset 3) (wrap-prefix "w")
                 (fontification-functions (ignore)) (make-window-start-visible t)
                 (display-line-numbers-current-absolute nil) (scroll-margin 2)))
    (let ((var (car row)) (old (symbol-value (car row))))
      (set var (nth 1 row))
      (check (equal (list var (local-variable-p var)) (list var (and (local-variable-if-set-p var) t))))
      (if (local-variable-p var) (kill-local-variable var) (set var old))))
  (check (local-variable-if-set-p 'display-line-numbers))
  (check-not (local-variable-if-set-p 'display-line-numbers-current-absolute))
  (kill-buffer "vars-test")
  (set-buffer "*scratch*"))
