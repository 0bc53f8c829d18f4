;;; bindings.ol --- the basic editing commands and the keys they are on  -*- lexical-binding: t -*-

;; The least of each command a session on a text terminal needs that native
;; code does not define: line motion, paging, undo, windows, buffers and
;; running a command by name; then the global keymap's default bindings.

;;; Motion and editing

(defun newline (&optional arg)
  "Insert ARG line breaks before point."
  (interactive "*p")
  (dotimes (_ (or arg 1)) (insert "\n"))
  nil)

(defun delete-backward-char (n &optional killflag)
  "Delete the N characters before point; with KILLFLAG (interactively, a
prefix argument) save them as a kill."
  (interactive "p\nP")
  (delete-char (- n) killflag))

(defun delete-forward-char (n &optional killflag)
  "Delete the N characters after point; with KILLFLAG (interactively, a
prefix argument) save them as a kill."
  (interactive "p\nP")
  (delete-char n killflag))

(defun backward-word (&optional arg)
  "Move point back over ARG words (forward when negative); nil means 1."
  (interactive "^p")
  (forward-word (- (or arg 1))))

(defvar temporary-goal-column 0
  "The column a run of line motions keeps to.")

(defun bindings--line-move (n)
  "Move N lines down (up when negative), keeping to the goal column."
  (unless (memq last-command '(next-line previous-line))
    (setq temporary-goal-column (current-column)))
  (let* ((start (line-beginning-position)) (left (forward-line n)))
    (move-to-column temporary-goal-column)
    ;; On the last line, without a line break after it, forward-line moves
    ;; to its end and counts that as a line.
    (cond ((and (> n 0) (or (/= left 0) (= (line-beginning-position) start)))
           (signal 'end-of-buffer nil))
          ((and (< n 0) (/= left 0))
           (signal 'beginning-of-buffer nil)))))

(defun next-line (&optional arg)
  "Move ARG lines down, to the same column where the line allows."
  (interactive "^p")
  (bindings--line-move (or arg 1)))

(defun previous-line (&optional arg)
  "Move ARG lines up, to the same column where the line allows."
  (interactive "^p")
  (bindings--line-move (- (or arg 1))))

(defun beginning-of-buffer ()
  "Move point to the start of the accessible text."
  (interactive "^")
  (goto-char (point-min)))

(defun end-of-buffer ()
  "Move point to the end of the accessible text."
  (interactive "^")
  (goto-char (point-max)))

(defun scroll-up-command (&optional arg)
  "Show the text ARG lines further on (a screenful when nil)."
  (interactive "^P")
  (scroll-up arg))

(defun scroll-down-command (&optional arg)
  "Show the text ARG lines back (a screenful when nil)."
  (interactive "^P")
  (scroll-down arg))

(put 'scroll-up-command 'scroll-command t)
(put 'scroll-down-command 'scroll-command t)

(defun recenter-top-bottom (&optional _arg)
  "Put point's line in the middle of the selected window and redraw the frame."
  (interactive "P")
  (save-excursion
    (forward-line (- (/ (window-body-height) 2)))
    (set-window-start nil (point)))
  (redraw-frame))

(defun keyboard-quit ()
  "Stop what is going on: signal `quit'."
  (interactive)
  (signal 'quit nil))

;;; Prefix arguments

;; C-u reads the digits and the minus sign after it through this map; any
;; other key ends the argument and is read again for the command it runs.
(defvar universal-argument-map
  (let ((map (make-sparse-keymap)))
    (define-key map [t] #'universal-argument-other-key)
    (define-key map "\C-u" #'universal-argument-more)
    (define-key map "-" #'negative-argument)
    (dotimes (i 10) (define-key map (vector (+ ?0 i)) #'digit-argument))
    map)
  "The keys of a prefix argument begun with \\[universal-argument].")

(defun bindings--prefix-command (arg)
  "Make ARG the next command's prefix argument; the command before this
one stays the last command, so that a run of kills goes on."
  (setq prefix-arg arg)
  (setq this-command last-command))

(defun universal-argument ()
  "Begin a prefix argument for the next command: four, or the digits typed
next; each further \\[universal-argument] multiplies it by four."
  (interactive)
  (bindings--prefix-command (list 4))
  (setq overriding-terminal-local-map universal-argument-map))

(defun universal-argument-more (arg)
  "Multiply the prefix argument ARG being typed by four."
  (interactive "P")
  (bindings--prefix-command (if (consp arg) (list (* 4 (car arg))) arg)))

(defun digit-argument (arg)
  "Add the digit typed to the prefix argument ARG."
  (interactive "P")
  (let ((digit (- (logand last-command-event #x3fffff) ?0)))
    (bindings--prefix-command (cond ((integerp arg) (+ (* 10 arg) (if (< arg 0) (- digit) digit)))
                                    ((eq arg '-) (if (= digit 0) '- (- digit)))
                                    (t digit)))))

(defun negative-argument (arg)
  "Negate the prefix argument ARG, or begin a negative one."
  (interactive "P")
  (bindings--prefix-command (cond ((integerp arg) (- arg)) ((eq arg '-) nil) (t '-))))

(defun universal-argument-other-key (arg)
  "End the prefix argument ARG and read the key typed again, for the
command it runs."
  (interactive "P")
  (bindings--prefix-command arg)
  (setq overriding-terminal-local-map nil)
  (setq unread-command-events (append (this-single-command-keys) unread-command-events)))

;;; Undo

(defvar pending-undo-list nil
  "What a run of `undo' commands has still to undo.")

(defun primitive-undo (n list)
  "Undo N change groups from the front of LIST; return what is left of it."
  (let ((inhibit-read-only nil))
    (dotimes (_ n)
      (while (and list (null (car list))) (setq list (cdr list)))
      (while (and list (car list))
        (let ((entry (car list)))
          (setq list (cdr list))
          (cond ((integerp entry) (goto-char entry))
                ((eq (car-safe entry) t)
                 ;; The buffer was unmodified then: it is again when the file is.
                 (when (or (not buffer-file-name) (verify-visited-file-modtime))
                   (set-buffer-modified-p nil)))
                ((and (integerp (car-safe entry)) (integerp (cdr entry)))
                 (delete-region (car entry) (cdr entry)))
                ((stringp (car-safe entry))
                 (let ((pos (cdr entry)))
                   (goto-char (abs pos))
                   (insert (car entry))
                   (when (> pos 0) (goto-char pos))))
                ((and (null (car-safe entry)) (consp (cdr-safe entry)))
                 (let ((prop (nth 1 entry)) (value (nth 2 entry)) (range (nthcdr 3 entry)))
                   (put-text-property (car range) (cdr range) prop value)))
                ((and (markerp (car-safe entry)) (integerp (cdr entry)))
                 (let ((marker (car entry)))
                   (when (marker-buffer marker)
                     (set-marker marker (- marker (cdr entry)))))))))))
  list)

(defun undo (&optional arg)
  "Undo the last change; a run of undo commands goes further back each time."
  (interactive "*p")
  (unless (eq last-command 'undo)
    (setq pending-undo-list buffer-undo-list))
  (setq this-command 'undo)
  (if (not (consp pending-undo-list))
      (message "Nothing more to undo")
    (setq pending-undo-list (primitive-undo (or arg 1) pending-undo-list))
    (message "Undone")))

;;; Windows and buffers

(defun other-window (count &optional _all-frames)
  "Select the COUNTth window after the selected one in the cyclic order."
  (interactive "p")
  (let ((window (selected-window)))
    (dotimes (_ (abs count))
      (setq window (if (> count 0) (next-window window) (previous-window window))))
    (select-window window)))

(defun delete-other-windows (&optional window)
  "Make WINDOW (default the selected one) fill its frame."
  (interactive)
  (delete-other-windows-internal (or window (selected-window))))

(defun bindings--split (side)
  "Split the selected window in two on SIDE, halving it; return the new window."
  (let* ((window (selected-window))
         (horizontal (eq side 'right))
         (unit (if horizontal (frame-char-width) (frame-char-height)))
         (old (window--pixel-size window horizontal))
         (size (* unit (/ (/ old unit) 2)))
         (parent (window-parent window))
         (new-parent (or (null parent)
                         (not (eq (and (window-left-child parent) t) horizontal))))
         (whole (if new-parent old (window--pixel-size parent horizontal))))
    (window--resize-subtree window (- old size) horizontal nil)
    (set-window-new-normal window (/ (float (- old size)) whole))
    (split-window-internal window size side (/ (float size) whole))))

(defun split-window-below ()
  "Split the selected window into two, one above the other."
  (interactive)
  (bindings--split 'below))

(defun split-window-right ()
  "Split the selected window into two side by side."
  (interactive)
  (bindings--split 'right))

(defun bindings--kill-buffer (buffer)
  "Kill BUFFER; `kill-buffer' asks first when it has changes not saved to its file."
  (interactive (list (read-buffer "Kill buffer: " (current-buffer) t)))
  (kill-buffer (get-buffer buffer)))

(defun switch-to-buffer (buffer-or-name &optional _norecord _force-same-window)
  "Show BUFFER-OR-NAME in the selected window and make it current; a name
no buffer has makes a new one."
  (interactive (list (read-buffer "Switch to buffer: " (other-buffer))))
  (let ((buffer (if (bufferp buffer-or-name) buffer-or-name
                  (or (get-buffer buffer-or-name)
                      (let ((new (get-buffer-create buffer-or-name)))
                        (set-buffer-major-mode new)
                        new)))))
    (set-window-buffer nil buffer)
    (set-buffer buffer)
    buffer))

;;; Commands by name

(defun execute-extended-command (prefixarg &optional command-name _typed)
  "Read the name of a command, with completion, and run it."
  (interactive "P")
  (let* ((name (or command-name (completing-read "M-x " obarray #'commandp t)))
         (command (intern-soft name)))
    (if (not (commandp command))
        (message "[No match]")
      (setq prefix-arg prefixarg)
      (command-execute command t))))

;;; The default keys

;; The README's table of keys lists these, in this order.
(defconst bindings-default-keys
  '(;; Motion
    ("\C-f" . forward-char) ("\C-b" . backward-char) ([right] . forward-char) ([left] . backward-char)
    ("\C-n" . next-line) ("\C-p" . previous-line) ([down] . next-line) ([up] . previous-line)
    ("\C-a" . beginning-of-line) ("\C-e" . end-of-line) ([home] . beginning-of-line) ([end] . end-of-line)
    ([?\M-f] . forward-word) ([?\M-b] . backward-word) ([C-right] . forward-word) ([C-left] . backward-word)
    ([M-right] . forward-word) ([M-left] . backward-word)
    ([?\M-<] . beginning-of-buffer) ([?\M->] . end-of-buffer)
    ([C-home] . beginning-of-buffer) ([C-end] . end-of-buffer)
    ("\C-v" . scroll-up-command) ([?\M-v] . scroll-down-command)
    ([next] . scroll-up-command) ([prior] . scroll-down-command)
    ("\C-l" . recenter-top-bottom)
    ;; Editing
    ("\r" . newline) ("\t" . self-insert-command) ("\d" . delete-backward-char) ("\C-d" . delete-char)
    ([delete] . delete-forward-char) ([deletechar] . delete-forward-char)
    ([?\M-d] . kill-word) ([?\M-\d] . backward-kill-word) ([C-backspace] . backward-kill-word)
    ([?\C-/] . undo) ("\C-_" . undo)
    ;; The region and the kill ring
    ([?\C-\s] . set-mark-command) ("\C-@" . set-mark-command)
    ("\C-x\C-x" . exchange-point-and-mark) ("\C-xh" . mark-whole-buffer)
    ("\C-w" . kill-region) ([?\M-w] . kill-ring-save) ("\C-k" . kill-line)
    ("\C-y" . yank) ([?\M-y] . yank-pop) ([S-insert] . clipboard-yank)
    ;; Files, buffers and windows
    ("\C-x\C-f" . find-file) ("\C-x\C-s" . save-buffer) ("\C-x\C-w" . write-file)
    ("\C-xi" . insert-file) ("\C-xs" . save-some-buffers)
    ("\C-xb" . switch-to-buffer) ("\C-xk" . bindings--kill-buffer)
    ("\C-xo" . other-window) ("\C-x0" . delete-window) ("\C-x1" . delete-other-windows)
    ("\C-x2" . split-window-below) ("\C-x3" . split-window-right)
    ;; Prefix arguments
    ("\C-u" . universal-argument) ([?\M--] . negative-argument) ([?\C--] . negative-argument)
    ([?\M-0] . digit-argument) ([?\M-1] . digit-argument) ([?\M-2] . digit-argument)
    ([?\M-3] . digit-argument) ([?\M-4] . digit-argument) ([?\M-5] . digit-argument)
    ([?\M-6] . digit-argument) ([?\M-7] . digit-argument) ([?\M-8] . digit-argument)
    ([?\M-9] . digit-argument)
    ;; Searching, commands, leaving
    ("\C-s" . search-forward) ("\C-r" . search-backward)
    ([?\M-x] . execute-extended-command) ([f10] . menu-bar-open) ("\C-g" . keyboard-quit)
    ("\C-z" . suspend-frame) ("\C-x\C-z" . suspend-frame)
    ("\C-x\C-c" . save-buffers-kill-rerid)
    ;; The mouse
    ([mouse-1] . mouse-set-point) ([drag-mouse-1] . mouse-set-region)
    ([mouse-2] . mouse-yank-primary) ([C-mouse-1] . mouse-buffer-menu)
    ([mode-line mouse-1] . mouse-select-window) ([header-line mouse-1] . mouse-select-window)
    ([vertical-line mouse-1] . mouse-select-window)
    ([left-fringe mouse-1] . mouse-set-point) ([right-fringe mouse-1] . mouse-set-point)
    ([wheel-up] . mwheel-scroll) ([wheel-down] . mwheel-scroll)
    ([wheel-left] . mwheel-scroll) ([wheel-right] . mwheel-scroll)
    ([mouse-4] . mwheel-scroll) ([mouse-5] . mwheel-scroll)
    ([mouse-6] . mwheel-scroll) ([mouse-7] . mwheel-scroll)
    ([vertical-scroll-bar mouse-1] . scroll-bar-toolkit-scroll)
    ([horizontal-scroll-bar mouse-1] . scroll-bar-toolkit-horizontal-scroll))
  "The keys `global-map' starts with, besides the printing characters: (KEY . COMMAND).")

(let ((map global-map))
  ;; Every printing character inserts itself.
  (let ((c 32))
    (while (< c 127)
      (define-key map (vector c) #'self-insert-command)
      (setq c (1+ c))))
  (set-char-table-range (nth 1 map) (cons 128 (max-char)) #'self-insert-command)
  (dolist (binding bindings-default-keys)
    (define-key map (car binding) (cdr binding))))

;;; bindings.ol ends here
