;;; windows.ol --- the Lisp the window code calls by name  -*- lexical-binding: t -*-

;; Showing a buffer in a window records the one it showed, killing a buffer
;; replaces it in its windows, temporary output is displayed, and frame
;; selection falls back on a frame's most recently used window.

(defun record-window-buffer (&optional window)
  "Put WINDOW's buffer, start and point at the front of its previous buffers."
  (let* ((window (or window (selected-window)))
         (buffer (window-buffer window))
         (prev (window-prev-buffers window)))
    (setq prev (delq (assq buffer prev) prev))
    (set-window-prev-buffers
     window
     (cons (list buffer
                 (set-marker (make-marker) (window-start window) buffer)
                 (set-marker (make-marker) (window-point window) buffer))
           prev))))

(defun windows--previous-buffer (window buffer)
  "The live buffer other than BUFFER that WINDOW showed most recently, or nil."
  (let ((found nil) (entries (window-prev-buffers window)))
    (while (and entries (not found))
      (let ((b (car (car entries))))
        (if (and (buffer-live-p b) (not (eq b buffer))) (setq found b)))
      (setq entries (cdr entries)))
    found))

(defun replace-buffer-in-windows (&optional buffer-or-name)
  "Make every window showing BUFFER-OR-NAME show another buffer: the one it
showed before, else the one `other-buffer' chooses."
  (let ((buffer (if buffer-or-name (get-buffer buffer-or-name) (current-buffer))))
    (dolist (window (window-list-1 nil nil t))
      (when (eq (window-buffer window) buffer)
        (set-window-dedicated-p window nil)
        (set-window-buffer window (or (windows--previous-buffer window buffer)
                                      (other-buffer buffer t)))))))

(defun display-buffer (buffer-or-name &optional _action _frame)
  "Show BUFFER-OR-NAME in a window and return that window: one already
showing it, else another window that is not dedicated, else the selected one."
  (let* ((buffer (get-buffer buffer-or-name))
         (other (next-window))
         (window (or (get-buffer-window buffer)
                     (and (not (eq other (selected-window)))
                          (not (window-dedicated-p other))
                          other)
                     (selected-window))))
    (unless (eq (window-buffer window) buffer)
      (set-window-buffer window buffer))
    window))

(defun get-mru-window (&optional all-frames _dedicated _not-selected _no-other)
  "Return the live window of ALL-FRAMES, not a mini-window, used most recently."
  (let ((best nil) (best-time -1))
    (dolist (window (window-list-1 nil 'nomini all-frames))
      (when (> (window-use-time window) best-time)
        (setq best window best-time (window-use-time window))))
    best))

;; Window sizes: the native code applies a proposal only when it is
;; consistent, so these fill the proposal slots of a whole subtree at once.

(defun window--children (window)
  "The children of WINDOW in order; nil for a live window."
  (let ((child (or (window-top-child window) (window-left-child window)))
        (children nil))
    (while child
      (setq children (cons child children)
            child (window-next-sibling child)))
    (nreverse children)))

(defun window--pixel-size (window horizontal)
  (if horizontal (window-pixel-width window) (window-pixel-height window)))

(defun window--min-pixel-size (window horizontal ignore)
  "The least pixel size of WINDOW's subtree in the direction: one line or two
columns for each window, and unless IGNORE the lines, fringes and bars around
its text as well."
  (let ((children (window--children window)))
    (cond
     ((null children)
      (let ((frame (window-frame window)))
        (+ (if horizontal (* 2 (frame-char-width frame)) (frame-char-height frame))
           (if ignore 0
             (- (window--pixel-size window horizontal)
                (if horizontal (window-body-width window t) (window-body-height window t)))))))
     ((if horizontal (window-left-child window) (window-top-child window))
      (apply #'+ (mapcar (lambda (c) (window--min-pixel-size c horizontal ignore)) children)))
     (t (apply #'max (mapcar (lambda (c) (window--min-pixel-size c horizontal ignore)) children))))))

(defun window--shares (sizes total target mins)
  "SIZES scaled from TOTAL to TARGET, none below its entry in MINS; what
rounding leaves over goes to the last, what the minimums cost comes from the
last ones with room."
  (let* ((shares (mapcar (lambda (s) (if (> total 0) (/ (* s target) total) 0)) sizes))
         (cells shares) (m mins))
    (while cells
      (when (< (car cells) (car m)) (setcar cells (car m)))
      (setq cells (cdr cells) m (cdr m)))
    (let ((rest (- target (apply #'+ shares))))
      (if (>= rest 0)
          (let ((end (nthcdr (1- (length shares)) shares)))
            (setcar end (+ (car end) rest)))
        (let ((cells (reverse shares)) (m (reverse mins)) (backwards nil))
          (while cells
            (let ((take (min (- rest) (- (car cells) (car m)))))
              (setq backwards (cons (- (car cells) take) backwards)
                    rest (+ rest take)))
            (setq cells (cdr cells) m (cdr m)))
          (setq shares backwards))))
    shares))

(defun window--resize-subtree (window size horizontal ignore)
  "Propose SIZE pixels for WINDOW and shares of it for its descendants."
  (let ((size (max size 0))
        (children (window--children window))
        (unit (if horizontal (frame-char-width (window-frame window))
                (frame-char-height (window-frame window)))))
    (set-window-new-pixel window size)
    (set-window-new-total window (/ size unit))
    (set-window-new-normal window (window-normal-size window horizontal))
    (cond
     ((null children))
     ((if horizontal (window-left-child window) (window-top-child window))
      (let ((shares (window--shares
                     (mapcar (lambda (c) (window--pixel-size c horizontal)) children)
                     (window--pixel-size window horizontal) size
                     (mapcar (lambda (c) (window--min-pixel-size c horizontal ignore)) children))))
        (dolist (c children)
          (window--resize-subtree c (car shares) horizontal ignore)
          (when (> size 0) (set-window-new-normal c (/ (float (car shares)) size)))
          (setq shares (cdr shares)))))
     (t (dolist (c children) (window--resize-subtree c size horizontal ignore))))))

(defun window--resize-root-window (window delta horizontal ignore pixelwise)
  "Propose a resize of the root window WINDOW by DELTA pixels (lines or
columns unless PIXELWISE), in proportion to the present sizes."
  (let ((delta (if pixelwise delta
                 (* delta (if horizontal (frame-char-width (window-frame window))
                            (frame-char-height (window-frame window)))))))
    (window--resize-subtree window (+ (window--pixel-size window horizontal) delta) horizontal ignore)))

(defun window--resize-root-window-vertically (window delta pixelwise)
  "Propose a height change of the root window WINDOW by DELTA pixels (lines
unless PIXELWISE), shrinking no window below its minimum; return the change."
  (let* ((unit (frame-char-height (window-frame window)))
         (delta (if pixelwise delta (* delta unit)))
         (old (window-pixel-height window))
         (least (window--min-pixel-size window nil nil)))
    (when (< (+ old delta) least) (setq delta (max delta (min 0 (- least old)))))
    (window--resize-subtree window (+ old delta) nil nil)
    (if pixelwise delta (/ delta unit))))

(defun window--pixel-to-total-1 (window horizontal unit)
  (let ((pos (if horizontal (window-pixel-left window) (window-pixel-top window))))
    ;; From the edges, so that neighbours' counts add up.
    (set-window-new-total window (- (/ (+ pos (window--pixel-size window horizontal)) unit) (/ pos unit))))
  (dolist (c (window--children window)) (window--pixel-to-total-1 c horizontal unit)))

;; Deleting a window: restoring a configuration deletes the windows whose
;; dedicated buffers were killed.

(defun window--propose-current (window horizontal)
  "Propose the present sizes for WINDOW's subtree, so that applying them changes nothing."
  (set-window-new-pixel window (window--pixel-size window horizontal))
  (set-window-new-normal window (window-normal-size window horizontal))
  (dolist (c (window--children window)) (window--propose-current c horizontal)))

(defun window-deletable-p (&optional window)
  "Non-nil when WINDOW is live, not a mini-window and not alone on its frame."
  (let ((window (or window (selected-window))))
    (and (window-live-p window) (not (window-minibuffer-p window)) (window-parent window) t)))

(defun delete-window (&optional window)
  "Delete WINDOW; the sibling that takes its place grows by its size."
  (interactive)
  (let* ((window (or window (selected-window)))
         (parent (window-parent window)))
    (unless parent
      (signal 'error (list "Attempt to delete minibuffer or sole ordinary window")))
    (let ((horizontal (and (window-left-child parent) t))
          (sibling (or (window-prev-sibling window) (window-next-sibling window))))
      (window--propose-current (frame-root-window window) horizontal)
      (window--resize-subtree sibling (+ (window--pixel-size sibling horizontal)
                                         (window--pixel-size window horizontal))
                              horizontal nil)
      (set-window-new-normal sibling (+ (window-normal-size sibling horizontal)
                                        (window-normal-size window horizontal)))
      (delete-window-internal window))))

(defun window--own-mini-window (frame)
  "FRAME's mini-window when it is its own and not the root; else nil."
  (let ((mini (minibuffer-window frame)))
    (and mini (eq (window-frame mini) frame) (not (eq mini (frame-root-window frame))) mini)))

(defun window--pixel-to-total (&optional frame horizontal)
  "Bring the line (column when HORIZONTAL) counts of FRAME's windows in line
with their pixel sizes."
  (let* ((frame (or frame (selected-frame)))
         (unit (if horizontal (frame-char-width frame) (frame-char-height frame)))
         (mini (window--own-mini-window frame)))
    (window--pixel-to-total-1 (frame-root-window frame) horizontal unit)
    (when mini (window--pixel-to-total-1 mini horizontal unit))
    (window-resize-apply-total frame horizontal)))

(defun frame-windows-min-size (&optional frame horizontal ignore pixelwise)
  "The least inner size of FRAME's windows, root and own mini-window, in
pixels with PIXELWISE, else in lines or columns.  IGNORE non-nil counts one
line or two columns a window, nothing around their text."
  (let* ((frame (or frame (selected-frame)))
         (mini (window--own-mini-window frame))
         (size (window--min-pixel-size (frame-root-window frame) horizontal ignore))
         (unit (if horizontal (frame-char-width frame) (frame-char-height frame))))
    (when (and mini (not horizontal)) (setq size (+ size (window--min-pixel-size mini nil nil))))
    (if pixelwise size (/ (+ size unit -1) unit))))

(defun frame-height (&optional frame)
  "The height of FRAME's text area in lines."
  (frame-text-lines frame))

(defun frame-width (&optional frame)
  "The width of FRAME's text area in columns."
  (frame-text-cols frame))

(defun frame-monitor-attributes (&optional frame)
  "The attributes of the monitor FRAME is on, as an alist with `geometry',
`workarea', `mm-size', `frames', `name' and `source'; the primary one for a
frame not placed yet; nil when FRAME's display tells nothing of its monitors."
  (let ((frame (or frame (selected-frame))))
    (if (eq (framep frame) 'x)
        (let* ((all (x-display-monitor-attributes-list frame)) (monitors all) (found nil))
          (while (and monitors (not found))
            (if (memq frame (cdr (assq 'frames (car monitors))))
                (setq found (car monitors)))
            (setq monitors (cdr monitors)))
          (or found (car all))))))

(defun frame-edges (&optional frame type)
  "FRAME's edges of TYPE (`outer-edges', `native-edges' or `inner-edges') as
\(LEFT TOP RIGHT BOTTOM) in pixels; nil when FRAME's display tells nothing
of the frames' decorations."
  (let ((frame (or frame (selected-frame))))
    (if (eq (framep frame) 'x)
        (x-frame-edges frame type))))

(defun window--resize-mini-frame (frame)
  "Make the minibuffer-only FRAME just tall enough for the text its window shows."
  (let ((height (cdr (window-text-pixel-size (frame-root-window frame) nil t))))
    (set-frame-height frame (max height (frame-char-height frame)) nil t)))

(defun set-frame-property--interactive (prompt number)
  "The arguments of a frame size command: the selected frame and a size,
the numeric prefix argument when one was given, else a number read with
PROMPT whose default is NUMBER."
  (list (selected-frame)
        (if (numberp current-prefix-arg)
            current-prefix-arg
          (let ((answer (read-from-minibuffer (format-prompt (substring prompt 0 (string-search ":" prompt)) number)
                                              nil nil nil nil (number-to-string number))))
            (if (equal answer "") number (string-to-number answer))))))

;;; Windows of a buffer, and where a window is

(defun get-buffer-window-list (&optional buffer-or-name minibuf all-frames)
  "The live windows showing BUFFER-OR-NAME (default the current buffer),
in the cyclic order from the selected window; MINIBUF and ALL-FRAMES say
which windows count, as for `window-list-1'."
  (let ((buffer (if buffer-or-name (get-buffer buffer-or-name) (current-buffer)))
        (found nil))
    (dolist (window (window-list-1 nil minibuf all-frames))
      (when (eq (window-buffer window) buffer)
        (push window found)))
    (nreverse found)))

(defun window-edges (&optional window body absolute pixelwise)
  "The edges (LEFT TOP RIGHT BOTTOM) of WINDOW (default the selected one),
from the top left of its frame's text area, in columns and lines or with
PIXELWISE in pixels.  BODY gives the edges of its text area alone, without
fringes, margins, scroll bars and header line; ABSOLUTE counts pixels from
the top left of the display instead (where the frame's system tells)."
  (let* ((window (or window (selected-window)))
         (frame (window-frame window))
         (column (if pixelwise 1 (frame-char-width frame)))
         (line (if pixelwise 1 (frame-char-height frame)))
         (left (window-pixel-left window))
         (top (window-pixel-top window))
         (right (+ left (window-pixel-width window)))
         (bottom (+ top (window-pixel-height window))))
    (when (and body (window-live-p window))
      (let ((scroll-bars (window-scroll-bars window)))
        (setq left (+ left
                      (* (frame-char-width frame) (or (car (window-margins window)) 0))
                      (or (car (window-fringes window)) 0)
                      (if (eq (nth 2 scroll-bars) 'left) (or (window-scroll-bar-width window) 0) 0))
              top (+ top (window-header-line-height window))
              right (+ left (window-body-width window t))
              bottom (+ top (window-body-height window t)))))
    (when absolute
      (let ((inner (frame-edges frame 'inner-edges)))
        (when inner
          (setq left (+ left (nth 0 inner)) right (+ right (nth 0 inner))
                top (+ top (nth 1 inner)) bottom (+ bottom (nth 1 inner))))))
    (list (/ left column) (/ top line) (/ right column) (/ bottom line))))

;;; windows.ol ends here

