;;; bindings_test.ol --- the default keys and the basic commands behind them  -*- lexical-binding: t -*-

(defun bindings-test-commands (map prefix)
  "The (KEYS . BINDING) pairs of MAP and its prefix maps, KEYS a vector after
PREFIX; a menu item counts as its definition."
  (let ((found nil))
    (map-keymap
     (lambda (event binding)
       (let ((keys (vconcat prefix (if (consp event) (vector (car event)) (vector event)))))
         (if (eq (car-safe binding) 'menu-item) (setq binding (nth 2 binding)))
         (if (keymapp binding)
             (setq found (append (bindings-test-commands binding keys) found))
           (push (cons keys binding) found))))
     map)
    found))

(define-test every-key-runs-a-command
  ;; Each map: nothing bound to a name that is not a command.
  (dolist (map (list global-map minibuffer-local-map minibuffer-local-completion-map))
    (dolist (pair (bindings-test-commands map []))
      (when (cdr pair)
        (check (equal (list (car pair) (commandp (cdr pair))) (list (car pair) t))))))
  ;; Printing characters insert themselves, ASCII or not.
  (dolist (key (list "a" "Z" " " "~" (string 233) (string 8364)))
    (check (equal (list key (lookup-key global-map key)) (list key 'self-insert-command))))
  (check (eq (lookup-key minibuffer-local-completion-map "\t") 'minibuffer-complete))
  (check (eq (lookup-key minibuffer-local-completion-map "\r") 'exit-minibuffer)))

(defun bindings-test-lines (n)
  "A buffer of N numbered lines, shown in the selected window, point at its start."
  (switch-to-buffer (get-buffer-create "bindings-test-lines"))
  (erase-buffer)
  (dotimes (i n) (insert (format "line %d\n" (1+ i))))
  (goto-char (point-min))
  (set-window-start nil (point-min)))

(define-test line-motion
  (bindings-test-lines 10)
  (forward-char 3)
  ;; The column stays through a run of line motions, even across a short line.
  (goto-char (point-min))
  (insert "long first line\n\n")
  (goto-char (+ (point-min) 7))
  (setq last-command nil)
  (next-line 1)
  (check (= (current-column) 0))
  (setq last-command 'next-line)
  (next-line 1)
  (check (equal (list (line-number-at-pos) (current-column)) '(3 6)))
  (previous-line 2)
  (check (equal (list (line-number-at-pos) (current-column)) '(1 7)))
  (check-error beginning-of-buffer (previous-line 1))
  (end-of-buffer)
  (check (eobp))
  (check-error end-of-buffer (next-line 1))
  (beginning-of-buffer)
  (check (bobp))
  ;; Down to a last line shorter than the column and without a line break.
  (erase-buffer)
  (insert "one two\nx")
  (goto-char 5)
  (setq last-command nil)
  (next-line 1)
  (check (equal (list (line-number-at-pos) (point)) '(2 10)))
  (check-error end-of-buffer (next-line 1)))

(define-test paging
  (bindings-test-lines 100)
  (let ((page (- (window-body-height) 2)))
    (scroll-up-command)
    (check (equal (list (line-number-at-pos) (line-number-at-pos (window-start))) (list (1+ page) (1+ page))))
    ;; Point stays where it is while it stays on the screen.
    (scroll-down-command)
    (check (equal (list (line-number-at-pos) (window-start)) (list (1+ page) (point-min))))
    (goto-char (point-min))
    (scroll-up-command 5)
    (check (= (line-number-at-pos (window-start)) 6))
    (check-error beginning-of-buffer (progn (goto-char (point-min)) (scroll-down-command)))
    (goto-char (point-max))
    (check-error end-of-buffer (scroll-up-command))))

(define-test undo-in-steps
  (switch-to-buffer (get-buffer-create "bindings-test-undo"))
  (buffer-enable-undo)
  (erase-buffer)
  (insert "one")
  (undo-boundary)
  (insert " two")
  (undo-boundary)
  (delete-region 1 4)
  (undo-boundary)
  ;; A run of undos goes back one step each; another command starts again.
  (setq last-command nil)
  (undo)
  (check (equal (buffer-string) "one two"))
  (setq last-command 'undo)
  (undo-boundary)
  (undo)
  (check (equal (buffer-string) "one"))
  (setq last-command 'undo)
  (undo-boundary)
  (undo)
  (check (equal (buffer-string) ""))
  (setq last-command 'undo)
  (undo)
  (check (equal (buffer-string) "")))

(define-test windows
  (delete-other-windows)
  (let ((first (selected-window)))
    (split-window-below)
    (check (= (length (window-list)) 2))
    (other-window 1)
    (check-not (eq (selected-window) first))
    (check (eq (window-buffer) (window-buffer first)))
    (delete-window)
    (check (equal (window-list) (list first)))
    (split-window-right)
    (let ((widths (mapcar #'window-total-width (window-list))))
      (check (= (length widths) 2))
      (check (<= (abs (- (car widths) (nth 1 widths))) 1)))
    (delete-other-windows)
    (check (equal (window-list) (list first)))))

(define-test commands-by-name
  (switch-to-buffer (get-buffer-create "bindings-test-mx"))
  (erase-buffer)
  (insert "abc")
  (goto-char (point-min))
  (execute-extended-command nil "forward-char")
  (check (= (point) 2))
  (check (eq (switch-to-buffer "bindings-test-new") (get-buffer "bindings-test-new")))
  (check (eq (window-buffer) (get-buffer "bindings-test-new"))))

(define-test file-name-completion-table
  (let ((dir (format "/tmp/rerid-bindings-test-%d/" (rerid-pid))))
    (make-directory (concat dir "sub") t)
    (dolist (name '("alpha.txt" "alpine.txt" "beta.txt"))
      (write-region "" nil (concat dir name) nil 'quiet))
    ;; Each row: the minibuffer text, and what completing it gives.
    (dolist (row (list (list (concat dir "alp") (concat dir "alp"))
                       (list (concat dir "be") (concat dir "beta.txt"))
                       (list (concat dir "beta.txt") t)
                       (list (concat dir "su") (concat dir "sub/"))
                       (list (concat dir "zz") nil)))
      (check (equal (list (car row) (try-completion (car row) #'read-file-name--table nil))
                    row)))
    (check (equal (sort (all-completions (concat dir "al") #'read-file-name--table nil) #'string-lessp)
                  '("alpha.txt" "alpine.txt")))
    (delete-directory dir t)))

(defconst bindings-test-special-events
  '(delete-frame iconify-frame make-frame-visible focus-in focus-out move-frame
    select-window switch-frame save-session thread-event config-changed-event
    preedit-text drag-n-drop sigusr1 sigusr2 help-echo mouse-movement
    scroll-bar-movement touchscreen-begin touchscreen-update touchscreen-end
    touch-end pinch)
  "The events the X and terminal code delivers that are no keys.")

;; The README's table of keys, read when this file loads.
(defvar bindings-test-readme
  (expand-file-name "../../README.md" (file-name-directory (or load-file-name default-directory))))

(defun bindings-test-description (keys)
  "KEYS described as the README does: ESC and a key as the Meta key."
  (if (and (= (length keys) 2) (eq (aref keys 0) 27))
      (key-description (vector (event-convert-list (list 'meta (aref keys 1)))))
    (key-description keys)))

(defun bindings-test-readme-rows ()
  "The rows of the README's table of keys: (KEY-DESCRIPTIONS . COMMAND) each."
  (let ((rows nil))
    (save-current-buffer
      (set-buffer (get-buffer-create " readme"))
      (erase-buffer)
      (insert-file-contents bindings-test-readme)
      (goto-char (point-min))
      (re-search-forward "^| Keys | Command |$")
      (forward-line 2)
      (while (looking-at "^| \\(.*\\) | `\\([^`]+\\)` |$")
        (let ((command (intern (buffer-substring (match-beginning 2) (match-end 2))))
              (end (match-end 1)) (keys nil))
          (goto-char (match-beginning 1))
          (while (re-search-forward "`\\([^`]+\\)`" end t)
            (push (buffer-substring (match-beginning 1) (match-end 1)) keys))
          (push (cons (nreverse keys) command) rows))
        (forward-line 1)))
    (nreverse rows)))

(define-test the-readme-table-lists-every-key
  (let ((bound nil) (listed nil))
    (dolist (pair (bindings-test-commands global-map []))
      (push (cons (bindings-test-description (car pair)) (cdr pair)) bound))
    ;; Each key of the table runs the command it names, which exists.
    (dolist (row (bindings-test-readme-rows))
      (check (commandp (cdr row)))
      (dolist (key (car row))
        (push key listed)
        (check (equal (list key (cdr (assoc key bound))) (list key (cdr row))))))
    (check (> (length listed) 80))
    ;; And the table leaves out no key but the printing characters, the
    ;; menu bar's and the special events.
    (dolist (pair bound)
      (unless (or (eq (cdr pair) 'self-insert-command)
                  (string-match "\\`<menu-bar>" (car pair))
                  (member (car pair) (mapcar (lambda (e) (format "<%s>" e)) bindings-test-special-events)))
        (check (equal (list (car pair) (and (member (car pair) listed) t)) (list (car pair) t)))))))

(define-test every-special-event-runs-a-command
  (dolist (event bindings-test-special-events)
    (let ((command (or (lookup-key special-event-map (vector event))
                       (lookup-key global-map (vector event)))))
      (check (equal (list event (commandp command)) (list event t))))))

;;; bindings_test.ol ends here
