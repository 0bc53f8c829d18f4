;;; mouse.ol --- what clicks, drags, the wheel and the scroll bars do  -*- lexical-binding: t -*-

;; A click moves point and selects the window clicked; a drag sets the
;; region (the command loop hands it to PRIMARY); the middle button pastes
;; PRIMARY; the wheel and the scroll bars scroll the window under them; a
;; click on a mode line selects its window.

(defun mouse--posn-point (posn)
  "The buffer position of the event position POSN, or nil."
  (let ((area (nth 1 posn)))
    (cond ((integerp area) area)
          ((integerp (nth 5 posn)) (nth 5 posn)))))

(defun mouse--in-window (window function)
  "Call FUNCTION with WINDOW selected for the call, when WINDOW is live."
  (when (window-live-p window)
    (let ((old (selected-window)))
      (unwind-protect
          (progn (select-window window t) (funcall function))
        (when (window-live-p old) (select-window old t))))))

(defun mouse--scroll (function amount)
  "Call FUNCTION (a scrolling primitive) with AMOUNT; stopping at an end of
the buffer is no error."
  (condition-case nil
      (funcall function amount)
    ((beginning-of-buffer end-of-buffer) nil)))

;;; Clicks and drags

(defun mouse-set-point (event)
  "Move point to where EVENT clicked, selecting the window clicked in.
An active region ends."
  (interactive "e")
  (let* ((posn (nth 1 event)) (window (car posn)))
    (when (window-live-p window)
      (select-window window)
      (let ((pos (mouse--posn-point posn)))
        (when pos (goto-char pos)))
      (deactivate-mark))))

(defun mouse-set-region (event)
  "Make the text EVENT dragged over the region, point where the drag ended."
  (interactive "e")
  (let* ((start (nth 1 event)) (end (nth 2 event)) (window (car start)))
    (when (window-live-p window)
      (select-window window)
      (let ((from (mouse--posn-point start))
            (to (and (eq (car end) window) (mouse--posn-point end))))
        (when from
          (push-mark from t t)
          (goto-char (or to from)))))))

(defun mouse-select-window (event)
  "Select the window whose mode line (or other part) EVENT clicked."
  (interactive "e")
  (let ((window (car (nth 1 event))))
    (when (window-live-p window) (select-window window))))

(defun mouse-yank-primary (event)
  "Insert the primary selection where EVENT clicked."
  (interactive "e")
  (mouse-set-point event)
  (let ((text (or (condition-case nil (gui-get-selection 'PRIMARY 'UTF8_STRING) (error nil))
                  (condition-case nil (gui-get-selection 'PRIMARY 'STRING) (error nil)))))
    (if (not (stringp text))
        (message "There is no primary selection")
      (barf-if-buffer-read-only)
      (push-mark nil t)
      (insert text))))

;;; The wheel

(defvar mouse-wheel-scroll-amount 3
  "How many lines (columns for a sideways wheel) one turn of the wheel scrolls.")

(setq mouse-wheel-buttons '((4 . wheel-up) (5 . wheel-down) (6 . wheel-left) (7 . wheel-right)))

(defconst mouse--wheel-scrolls
  '((wheel-up . scroll-down) (mouse-4 . scroll-down)
    (wheel-down . scroll-up) (mouse-5 . scroll-up)
    (wheel-left . scroll-right) (mouse-6 . scroll-right)
    (wheel-right . scroll-left) (mouse-7 . scroll-left))
  "Each wheel event and the scrolling it does.")

(defun mwheel-scroll (event)
  "Scroll the window under EVENT, a turn of the wheel, the way it turned."
  (interactive "e")
  (let ((scroll (cdr (assq (car (internal-event-symbol-parse-modifiers (car event)))
                           mouse--wheel-scrolls)))
        (window (car (nth 1 event))))
    (when scroll
      (mouse--in-window (if (windowp window) window (selected-window))
                        (lambda () (mouse--scroll scroll mouse-wheel-scroll-amount))))))

;;; Scroll bars

(defconst scroll-bar--jump-whole 10000000
  "The WHOLE of a thumb drag: its PORTION is the thumb's top in these units.")

(defun scroll-bar--show-from (fraction)
  "Start the selected window's text FRACTION of the way through its buffer."
  (let ((span (- (point-max) (point-min))))
    (set-window-start nil (save-excursion
                            (goto-char (+ (point-min) (floor (* span fraction))))
                            (line-beginning-position)))))

(defun scroll-bar--show-end ()
  "Start the selected window's text so that the buffer's end is its last line."
  (set-window-start nil (save-excursion
                          (goto-char (point-max))
                          (vertical-motion (- 1 (window-body-height)))
                          (point))))

(defun scroll-bar--vertical (part portion whole)
  "Scroll the selected window as a vertical scroll bar's PART asks, with
the PORTION of WHOLE its toolkit reports."
  (cond ((eq part 'handle) (scroll-bar--show-from (/ (float portion) (max whole 1))))
        ((and (eq part 'down) (= whole scroll-bar--jump-whole)) (scroll-bar--show-end))
        ((eq part 'up) (mouse--scroll #'scroll-down 1))
        ((eq part 'down) (mouse--scroll #'scroll-up 1))
        ((eq part 'above-handle) (mouse--scroll #'scroll-down nil))
        ((eq part 'below-handle) (mouse--scroll #'scroll-up nil))
        ((eq part 'top) (set-window-start nil (point-min)))
        ((eq part 'bottom) (scroll-bar--show-end))
        ((eq part 'ratio)
         ;; PORTION pixels of WHOLE: that share of the window's lines.
         (let ((lines (round (/ (* portion (window-body-height)) (float (max whole 1))))))
           (cond ((> lines 0) (mouse--scroll #'scroll-up lines))
                 ((< lines 0) (mouse--scroll #'scroll-down (- lines))))))))

(defun scroll-bar--horizontal (part portion whole)
  "Scroll the selected window as a horizontal scroll bar's PART asks; PORTION
and WHOLE are in pixels."
  (let ((column (frame-char-width)))
    (cond ((eq part 'horizontal-handle) (set-window-hscroll nil (/ portion column)))
          ((eq part 'before-handle) (scroll-right nil))
          ((eq part 'after-handle) (scroll-left nil))
          ((eq part 'left) (scroll-right 1))
          ((eq part 'right) (scroll-left 1))
          ((eq part 'leftmost) (set-window-hscroll nil 0))
          ((eq part 'rightmost)
           (set-window-hscroll nil (max 0 (/ (- whole (window-body-width nil t)) column)))))))

(defun scroll-bar-toolkit-scroll (event)
  "Scroll the window of a vertical scroll bar as EVENT, a click or drag on
it, asks."
  (interactive "e")
  (let* ((posn (nth 1 event)) (numbers (nth 2 posn)))
    (mouse--in-window (car posn)
                      (lambda () (scroll-bar--vertical (nth 4 posn) (car numbers) (cdr numbers))))))

(defun scroll-bar-toolkit-horizontal-scroll (event)
  "Scroll the window of a horizontal scroll bar as EVENT asks."
  (interactive "e")
  (let* ((posn (nth 1 event)) (numbers (nth 2 posn)))
    (mouse--in-window (car posn)
                      (lambda () (scroll-bar--horizontal (nth 4 posn) (car numbers) (cdr numbers))))))

;;; mouse.ol ends here
