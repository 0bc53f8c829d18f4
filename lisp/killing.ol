;;; killing.ol --- the mark, the region, the kill ring and yanking  -*- lexical-binding: t -*-

;; The mark and its ring, the region between point and mark (highlighted
;; while active in Transient Mark mode), and the commands that kill text
;; into the kill ring and yank it back.  A kill hands its text to the
;; window system through `interprogram-cut-function'; a yank first takes
;; newer text another program offers through `interprogram-paste-function'
;; (both set by select.ol).

(defun killing--user-error (format-string &rest args)
  "Signal a `user-error' with the message FORMAT-STRING made with ARGS."
  (signal 'user-error (list (apply #'format-message format-string args))))

;;; The mark (its ring is kept by `push-mark')

(defun mark (&optional force)
  "The position of the mark, or nil when it is not set.
In Transient Mark mode an inactive mark signals `mark-inactive', unless
FORCE or `mark-even-if-inactive' is non-nil."
  (if (or force (not transient-mark-mode) mark-active mark-even-if-inactive)
      (marker-position (mark-marker))
    (signal 'mark-inactive nil)))

(defun activate-mark (&optional _no-tmm)
  "Make the mark active when it is set, running `activate-mark-hook'."
  (when (and (mark t) (not mark-active))
    (setq mark-active t)
    (run-hooks 'activate-mark-hook)))

(defun set-mark (pos)
  "Set the mark at POS and make it active; nil makes it inactive and unset."
  (if pos
      (progn
        (set-marker (mark-marker) pos (current-buffer))
        (activate-mark))
    (deactivate-mark t)
    (set-marker (mark-marker) nil)))

(defun pop-mark ()
  "Make the most recent former mark the mark, and rotate the mark ring.
The mark that was current goes to the ring's end."
  (when mark-ring
    (setq mark-ring (nconc mark-ring (list (copy-marker (mark-marker)))))
    (set-marker (mark-marker) (car mark-ring) (current-buffer))
    (set-marker (car mark-ring) nil)
    (setq mark-ring (cdr mark-ring)))
  (deactivate-mark))

(defun set-mark-command (arg)
  "Set the mark at point and make it active.
With a prefix argument, jump to the mark and make the most recent former
mark the mark instead."
  (interactive "P")
  (if arg
      (if (null (mark t))
          (killing--user-error "No mark set in this buffer")
        (goto-char (mark t))
        (pop-mark))
    (push-mark nil nil t)))

(defun exchange-point-and-mark (&optional _arg)
  "Put the mark where point is and point where the mark was; the mark is active."
  (interactive "P")
  (let ((old (mark t)))
    (unless old (killing--user-error "No mark set in this buffer"))
    (set-mark (point))
    (goto-char old)
    nil))

(defun mark-whole-buffer ()
  "Put point at the start of the accessible text and the mark at its end."
  (interactive)
  (push-mark)
  (push-mark (point-max) t t)
  (goto-char (point-min)))

(defun region-active-p ()
  "Non-nil when Transient Mark mode is on and the mark is active."
  (and transient-mark-mode mark-active (mark t) t))

;; The command loop hands the active region to PRIMARY through this; the
;; noncontiguous-region commands ask for the bounds, deletion for the text
;; that it deletes.
(setq region-extract-function
      (lambda (method)
        (let ((mark (marker-position (mark-marker))))
          (and mark
               (let ((beg (min mark (point))) (end (max mark (point))))
                 (cond ((eq method 'bounds) (list (cons beg end)))
                       ((eq method 'delete) (delete-and-extract-region beg end))
                       (t (buffer-substring beg end))))))))

;;; Showing the active region

(defvar killing--region-overlay nil
  "The overlay that shows the active region in the `region' face, or nil.")

(defun killing--show-region ()
  "Cover the active region of the selected window's buffer with the region
overlay; take the overlay away when no region is active."
  (if (and (region-active-p) (eq (window-buffer) (current-buffer)))
      (let ((overlay (or killing--region-overlay
                         (setq killing--region-overlay (make-overlay 1 1)))))
        (overlay-put overlay 'face 'region)
        (overlay-put overlay 'priority 100)
        ;; Only where the region is: the selected window.
        (overlay-put overlay 'window (selected-window))
        (move-overlay overlay (region-beginning) (region-end) (current-buffer)))
    (killing--hide-region)))

(defun killing--hide-region ()
  (when killing--region-overlay
    (delete-overlay killing--region-overlay)))

(push #'killing--show-region post-command-hook)
(push #'killing--hide-region deactivate-mark-hook)

;;; The kill ring

(defvar kill-ring nil
  "Killed text, most recent first.")

(defvar kill-ring-max 120
  "How many kills `kill-ring' keeps.")

(defvar kill-ring-yank-pointer nil
  "The tail of `kill-ring' whose car the next `yank-pop' starts from.")

(defvar interprogram-cut-function nil
  "Function called with the text of each new kill, to hand it to other programs.")

(defvar interprogram-paste-function nil
  "Function called with no arguments for text another program offers.
It returns that text when it is newer than the last kill made or taken,
else nil.")

(defun kill-new (string &optional replace)
  "Make STRING the newest kill; with REPLACE, in place of the newest.
Other programs are offered it through `interprogram-cut-function'."
  (if (and replace kill-ring)
      (setcar kill-ring string)
    (push string kill-ring)
    (when (> (length kill-ring) kill-ring-max)
      (setcdr (nthcdr (1- kill-ring-max) kill-ring) nil)))
  (setq kill-ring-yank-pointer kill-ring)
  (when interprogram-cut-function
    (funcall interprogram-cut-function string)))

(defun kill-append (string before-p)
  "Add STRING to the newest kill: at its front when BEFORE-P, else at its end."
  (let ((newest (or (car kill-ring) "")))
    (kill-new (if before-p (concat string newest) (concat newest string))
              (and kill-ring t))))

(defun current-kill (n &optional do-not-move)
  "The kill N places after the one last yanked; the yank starts there next,
unless DO-NOT-MOVE.  For N 0, newer text of another program comes first and
becomes the newest kill."
  (let ((other (and (= n 0) interprogram-paste-function
                    (funcall interprogram-paste-function))))
    (if other
        (let ((interprogram-cut-function nil))
          (kill-new other)
          other)
      (unless kill-ring (killing--user-error "Kill ring is empty"))
      (let ((entry (nthcdr (mod (- n (length kill-ring-yank-pointer)) (length kill-ring))
                           kill-ring)))
        (unless do-not-move (setq kill-ring-yank-pointer entry))
        (car entry)))))

(defun killing--save (string backward)
  "Put STRING on the kill ring: appended to (before, when BACKWARD) the newest
kill when the last command killed too, else as a new one."
  (if (eq last-command 'kill-region)
      (kill-append string backward)
    (kill-new string))
  (setq this-command 'kill-region))

(defun killing--region ()
  "The interactive arguments of the region commands: mark and point."
  (let ((mark (mark)))
    (unless mark (killing--user-error "The mark is not set now, so there is no region"))
    (list mark (point))))

(defun copy-region-as-kill (beg end)
  "Save the text from BEG to END as a kill without deleting it."
  (interactive (killing--region))
  (killing--save (buffer-substring beg end) (< end beg))
  (setq deactivate-mark t)
  nil)

(defun kill-ring-save (beg end)
  "Save the region as a kill without deleting it, and end the region."
  (interactive (killing--region))
  (copy-region-as-kill beg end))

(defun kill-region (beg end)
  "Delete the text from BEG to END and save it as a kill.
Kills made by consecutive commands join into one.  In a read-only buffer
the text is saved and the error signalled."
  (interactive (killing--region))
  (condition-case err
      (killing--save (delete-and-extract-region beg end) (< end beg))
    ((buffer-read-only text-read-only)
     (copy-region-as-kill beg end)
     (signal (car err) (cdr err))))
  (setq deactivate-mark t)
  nil)

(defun kill-line (&optional arg)
  "Kill to the end of the line, or the line break when point is at the end.
With a numeric ARG, kill that many whole lines forward (backward when
negative, to the line's start for 0)."
  (interactive "P")
  (kill-region (point)
               (save-excursion
                 (if arg
                     (forward-line (prefix-numeric-value arg))
                   (when (eobp) (signal 'end-of-buffer nil))
                   (if (eolp) (forward-line 1) (end-of-line)))
                 (point))))

(defun kill-word (arg)
  "Kill ARG words forward (backward when negative)."
  (interactive "p")
  (kill-region (point) (save-excursion (forward-word arg) (point))))

(defun backward-kill-word (arg)
  "Kill ARG words backward (forward when negative)."
  (interactive "p")
  (kill-word (- arg)))

(defun kill-forward-chars (arg)
  "Kill ARG characters after point (before it when negative)."
  (if (listp arg) (setq arg (car arg)))
  (if (eq arg '-) (setq arg -1))
  (let ((end (+ (point) arg)))
    (if (< end (point-min)) (signal 'beginning-of-buffer nil))
    (if (> end (point-max)) (signal 'end-of-buffer nil))
    (kill-region (point) end)))

(defun kill-backward-chars (arg)
  "Kill ARG characters before point (after it when negative)."
  (if (listp arg) (setq arg (car arg)))
  (if (eq arg '-) (setq arg -1))
  (kill-forward-chars (- arg)))

;;; Yanking

(defun yank (&optional arg)
  "Insert the newest kill before point, leaving the mark at its start.
With \\[universal-argument], leave point at the start instead; with a
number N, insert the Nth newest kill."
  (interactive "*P")
  (push-mark nil t)
  (insert (current-kill (cond ((listp arg) 0) ((eq arg '-) -2) (t (1- arg)))))
  (when (consp arg)
    (goto-char (prog1 (mark t) (set-marker (mark-marker) (point) (current-buffer)))))
  (setq this-command 'yank)
  nil)

(defun yank-pop (&optional arg)
  "Replace the text just yanked by the kill before it (ARG kills further back)."
  (interactive "*p")
  (setq arg (or arg 1))
  (unless (eq last-command 'yank)
    (killing--user-error "Previous command was not a yank"))
  (setq this-command 'yank)
  (let ((point-first (< (point) (mark t))))
    (delete-region (point) (mark t))
    (set-marker (mark-marker) (point) (current-buffer))
    (insert (current-kill arg))
    (when point-first
      (goto-char (prog1 (mark t) (set-marker (mark-marker) (point) (current-buffer))))))
  nil)

;;; Interactive sessions

(defun killing--session-start ()
  "Show the region while the mark is active, in interactive sessions."
  (unless noninteractive (setq transient-mark-mode t)))

;;; killing.ol ends here
