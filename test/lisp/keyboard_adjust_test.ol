;;; keyboard_adjust_test.ol --- the mark and point after commands run by the loop  -*- lexical-binding: t -*-

(load (concat harness-fixtures "loop-helpers.ol") nil t)

(define-test mark-after-commands
  ;; Each row: transient-mark-mode before, whether the command asks for
  ;; deactivation, mark-active after, transient-mark-mode after, the hooks run.
  (let ((b (get-buffer-create " kl-mark")) (old (window-buffer)))
    (set-window-buffer (selected-window) b)
    (set-buffer b)
    (insert "some text")
    (dolist (row '((t t nil t (deactivate))
                   (t nil t t nil)
                   (t insert t t (activate))
                   (only nil t identity nil)
                   (identity nil t nil nil)))
      (let ((hooks nil))
        (let ((deactivate-mark-hook (list (lambda () (push 'deactivate hooks))))
              (activate-mark-hook (list (lambda () (push 'activate hooks))))
              (cmd (lambda () (interactive)
                     (cond ((eq (nth 1 row) t) (setq deactivate-mark t))
                           ((eq (nth 1 row) 'insert) (insert "x") (setq deactivate-mark nil))))))
          (setq transient-mark-mode (car row))
          (set-marker (mark-marker) 1)
          (setq mark-active t)
          (define-key kl-map [f10] cmd)
          (kl-loop '(f10))
          (check (equal (list (car row) (nth 1 row) mark-active transient-mark-mode hooks)
                        (list (car row) (nth 1 row) (nth 2 row) (nth 3 row) (nth 4 row)))))))
    (setq transient-mark-mode nil mark-active nil)
    (set-window-buffer (selected-window) old)
    (kill-buffer b)))

(define-test point-adjustment
  ;; "abcdefghij" with d..f (4..7) invisible.  Each row: the invisibility
  ;; spec, point before, the keys, point after.
  (let ((b (get-buffer-create " kl-points")) (old (window-buffer)))
    (set-window-buffer (selected-window) b)
    (set-buffer b)
    (insert "abcdefghij")
    (put-text-property 4 7 'invisible 'kl)
    (define-key kl-map [f10] (lambda () (interactive) (goto-char 5)))
    (define-key kl-map [f11] (lambda () (interactive) (goto-char 6) (setq disable-point-adjustment t)))
    (define-key kl-map [f12] (lambda () (interactive)
                               (save-excursion (goto-char 1) (insert "x"))
                               (forward-char 1)))
    (define-key kl-map [f13] (lambda () (interactive)))
    (dolist (row '((t 4 (f8) 8)               ; skipped as if absent
                   (t 7 (f9) 3)
                   (((kl . t)) 4 (f8) 7)      ; an ellipsis stops at the far edge
                   (((kl . t)) 7 (f9) 4)
                   (t 2 (f10) 4)              ; from outside: back to the edge it came from
                   (t 9 (f10) 4)              ; and off an edge text typed there would hide
                   (t 4 (f8 f8) 9)
                   (t 4 (f11) 6)              ; disable-point-adjustment
                   (t 5 (f13) 5)              ; point left where it was
                   (t 4 (f12) 5)              ; a change: only to the edge
                   ((other) 4 (f8) 5)))       ; not invisible under this spec
      (setq buffer-invisibility-spec (car row))
      (goto-char (nth 1 row))
      (kl-loop (nth 2 row))
      (check (equal (list row (point)) (list row (nth 3 row))))
      (if (eq (car (nth 2 row)) 'f12)
          (progn (goto-char 1) (delete-char 1))))
    (setq buffer-invisibility-spec t)
    (goto-char 4)
    (let ((global-disable-point-adjustment t))
      (kl-loop '(f8)))
    (check (= (point) 5))
    ;; An overlay with an after-string shows where its text is hidden.
    (remove-text-properties 1 11 '(invisible nil))
    (let ((o (make-overlay 4 7)))
      (overlay-put o 'invisible t)
      (overlay-put o 'after-string "...")
      (goto-char 4)
      (kl-loop '(f8))
      (check (= (point) 7))
      (delete-overlay o))
    ;; An empty display string at point: backwards lands before it, forwards
    ;; after it.  Each row: where the string is, point before, the keys,
    ;; point after.  Point inside the text a string replaces goes to one of
    ;; its edges; at its start it stays.
    (dolist (row '((text 5 6 "" 6 (f9) 4) (text 5 6 "" 4 (f8) 6)
                   (overlay 5 6 "" 6 (f9) 4) (overlay 5 6 "" 4 (f8) 6)
                   (overlay 5 8 "STR" 5 (f8) 8) (overlay 5 8 "STR" 8 (f9) 5)
                   (overlay 5 8 "STR" 4 (f8) 5)
                   ;; Only forms that replace the text keep point out.
                   (overlay 5 8 (space :width 2) 5 (f8) 8)
                   (overlay 5 8 ((margin left-margin) "M") 5 (f8) 8)
                   (text 5 8 ((raise 1) "STR") 5 (f8) 8)
                   (overlay 5 8 (height 2) 5 (f8) 6)
                   (overlay 5 8 (when nil . "STR") 5 (f8) 6)
                   (overlay 5 8 ((margin top) "M") 5 (f8) 6)))
      (let ((o (and (eq (car row) 'overlay) (make-overlay (nth 1 row) (nth 2 row)))))
        (if o
            (overlay-put o 'display (nth 3 row))
          (put-text-property (nth 1 row) (nth 2 row) 'display (nth 3 row)))
        (goto-char (nth 4 row))
        (kl-loop (nth 5 row))
        (check (equal (list row (point)) (list row (nth 6 row))))
        (if o (delete-overlay o) (remove-text-properties 1 11 '(display nil)))))
    (set-window-buffer (selected-window) old)
    (kill-buffer b)))

(define-test shift-selection
  ;; Each row: shift-translated, transient-mark-mode and mark-active before;
  ;; transient-mark-mode and mark-active after.
  (let ((b (get-buffer-create " kl-shift")))
    (set-buffer b)
    (insert "abcdef")
    (dolist (row '((t nil nil (only) t)
                   (t (only) t (only) t)
                   (nil (only . t) t t nil)
                   (nil t t t t)))
      (goto-char 3)
      (set-marker (mark-marker) 1)
      (setq transient-mark-mode (nth 1 row) mark-active (nth 2 row))
      (let ((this-command-keys-shift-translated (car row)))
        (handle-shift-selection))
      (check (equal (list row transient-mark-mode mark-active) (list row (nth 3 row) (nth 4 row)))))
    ;; A new temporary region starts at point.
    (setq transient-mark-mode nil mark-active nil)
    (let ((this-command-keys-shift-translated t))
      (handle-shift-selection))
    (check (= (marker-position (mark-marker)) 3))
    (setq transient-mark-mode nil mark-active nil)
    (kill-buffer b)))

;;; keyboard_adjust_test.ol ends here
