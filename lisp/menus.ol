;;; menus.ol --- the menu bar, the buffers menu and terminal menus  -*- lexical-binding: t -*-

;; The menu bar of `global-map': File, Edit and a Buffers menu of the live
;; buffers that redisplay's `menu-bar-update-hook' keeps current.
;; `menu-bar-open' opens it from the keyboard (on X through the toolkit's
;; menu bar, on a terminal by popping its menus up in turn), C-mouse-1 pops
;; the buffers menu up, and `menu-bar-mode' shows or hides the bar.  Menus
;; on text terminals read their keys through `tty-menu-navigation-map'.

;;; Commands of the menus

(defun kill-current-buffer ()
  "Kill the current buffer, asking first when it has unsaved changes."
  (interactive)
  (bindings--kill-buffer (current-buffer)))

(defun menus--region-p ()
  "Whether Cut and Copy have a region to work on."
  (if transient-mark-mode mark-active (and (mark t) t)))

;;; The menu bar

(defun menus--keymap (title items)
  "A menu keymap titled TITLE of ITEMS, each (KEY NAME COMMAND . PROPERTIES)
or (KEY) for a separator, in the order shown."
  (let ((map (make-sparse-keymap title)))
    (dolist (item (reverse items))
      (define-key map (vector (car item))
        (if (cdr item)
            (append (list 'menu-item (nth 1 item) (nth 2 item)) (nthcdr 3 item))
          '(menu-item "--"))))
    map))

(defvar menu-bar-file-menu
  (menus--keymap "File"
                 '((find-file "Visit File..." find-file)
                   (save-buffer "Save" save-buffer :enable (buffer-modified-p))
                   (write-file "Save As..." write-file)
                   (insert-file "Insert File..." insert-file :enable (not buffer-read-only))
                   (kill-current-buffer "Close Buffer" kill-current-buffer)
                   (separator-quit)
                   (quit "Quit" save-buffers-kill-rerid)))
  "The File menu of the menu bar.")

(defvar menu-bar-edit-menu
  (menus--keymap "Edit"
                 '((undo "Undo" undo :enable (and (not buffer-read-only) (consp buffer-undo-list)))
                   (separator-undo)
                   (cut "Cut" kill-region :enable (and (not buffer-read-only) (menus--region-p)))
                   (copy "Copy" kill-ring-save :enable (menus--region-p))
                   (paste "Paste" yank :enable (not buffer-read-only))
                   (mark-whole-buffer "Select All" mark-whole-buffer)
                   (separator-search)
                   ;; What C-s runs; `menus--update' follows a change of that key.
                   (search "Search..." search-forward)))
  "The Edit menu of the menu bar.")

(defvar menu-bar-buffers-menu (make-sparse-keymap "Buffers")
  "The Buffers menu of the menu bar: one item for each live buffer.")

(define-key global-map [menu-bar buffers] (list 'menu-item "Buffers" menu-bar-buffers-menu))
(define-key global-map [menu-bar edit] (list 'menu-item "Edit" menu-bar-edit-menu))
(define-key global-map [menu-bar file] (list 'menu-item "File" menu-bar-file-menu))

(defun menus--listed-buffers ()
  "The buffers a buffers menu lists: the live ones a person made or visited."
  (let ((found nil))
    (dolist (buffer (buffer-list))
      (unless (eq (aref (buffer-name buffer) 0) ?\s) (push buffer found)))
    (nreverse found)))

(defun menus--buffer-item-name (buffer)
  (concat (buffer-name buffer) (if (and (buffer-file-name buffer) (buffer-modified-p buffer)) " *" "")))

(defvar menus--buffers-shown nil
  "What the Buffers menu was last made of: (BUFFER . ITEM-NAME) each.")

(defun menus--update-buffers ()
  "Remake the Buffers menu when the buffers or their names changed since."
  (let ((now (mapcar (lambda (b) (cons b (menus--buffer-item-name b))) (menus--listed-buffers))))
    (unless (equal now menus--buffers-shown)
      (setq menus--buffers-shown now)
      ;; In place: the menu bar's binding keeps the same keymap.
      (setcdr menu-bar-buffers-menu
              (cons "Buffers"
                    (mapcar (lambda (entry)
                              (let ((buffer (car entry)))
                                (list (intern (concat "buffer " (buffer-name buffer)))
                                      'menu-item (cdr entry)
                                      (lambda () (interactive) (switch-to-buffer buffer)))))
                            now))))))

(defun menus--update ()
  "Bring the menus up to date before the menu bar is shown."
  (menus--update-buffers)
  (let ((search (key-binding "\C-s"))
        (item (lookup-key menu-bar-edit-menu [search])))
    (when (and (commandp search) (not (eq search item)))
      (define-key menu-bar-edit-menu [search] (list 'menu-item "Search..." search)))))

(push #'menus--update menu-bar-update-hook)

;;; Opening it from the keyboard

(defun menus--bar-columns (frame)
  "The menu-bar items of the text-terminal FRAME: (COLUMN . KEY) each, left first."
  (let ((found nil) (last nil) (x 0) (width (frame-width frame)))
    (while (< x width)
      (let ((key (menu-bar-menu-at-x-y x 0 frame)))
        (when (and key (not (eq key last))) (push (cons x key) found))
        (setq last key x (1+ x))))
    (nreverse found)))

(defun menus--run-choice (menu choice)
  "Run the command CHOICE, the keys an item of MENU was chosen by, names."
  (let ((command (and choice (keymapp menu) (lookup-key menu (apply #'vector choice)))))
    (when (commandp command)
      (setq this-command command)
      (call-interactively command))))

(defun menus--tty-open (frame)
  "Pop the menus of FRAME's menu bar up, the first one first, until a person
chooses an item (whose command then runs) or leaves them.  A hidden bar is
shown meanwhile."
  (if (> (frame-parameter frame 'menu-bar-lines) 0)
      (menus--tty-open-bar frame)
    (modify-frame-parameters frame '((menu-bar-lines . 1)))
    (unwind-protect
        (progn (redisplay t) (menus--tty-open-bar frame))
      (modify-frame-parameters frame '((menu-bar-lines . 0))))))

(defun menus--tty-open-bar (frame)
  (let* ((columns (or (menus--bar-columns frame) (signal 'user-error (list "The menu bar is empty"))))
         (column (car (car columns)))
         (done nil))
    (while (not done)
      (let* ((menu (key-binding (vector 'menu-bar (cdr (assq column columns)))))
             (choice (x-popup-menu (list 'mouse-1 (list frame '(menu-bar) (cons column 0) 0)) menu)))
        (if (and (consp choice) (integerp (car choice)))
            ;; (COLUMN . ROW): the next or previous menu was asked for.
            (setq column (if (assq (car choice) columns) (car choice) column))
          (setq done t)
          (menus--run-choice menu choice))))))

(defun menu-bar-open (&optional frame)
  "Open the menu bar of FRAME (default the selected frame) from the keyboard.
On X the toolkit's menu bar opens its first menu; on a terminal its menus
pop up in turn, the arrow keys going from one to the next."
  (interactive)
  (let ((frame (or frame (selected-frame))))
    (if (eq (framep frame) 'x)
        (x-menu-bar-open-internal frame)
      (menus--tty-open frame))))

(defun menu-bar-mode (&optional arg)
  "Show the menu bar on every frame, or hide it: ARG positive shows it, zero
or negative hides it, nil (interactively, no prefix) switches.  Returns
whether it is shown."
  (interactive "P")
  (let* ((on (if arg (> (prefix-numeric-value arg) 0) (not menu-bar-mode)))
         (lines (if on 1 0)))
    (setq menu-bar-mode on)
    (dolist (frame (frame-list))
      (unless (eq (frame-parameter frame 'minibuffer) 'only)
        (modify-frame-parameters frame (list (cons 'menu-bar-lines lines)))))
    on))

;;; The buffers menu at the mouse

(defun mouse-buffer-menu (event)
  "Pop up a menu of the buffers where EVENT clicked; switch to the one chosen."
  (interactive "e")
  (let* ((buffers (menus--listed-buffers))
         (choice (x-popup-menu event
                               (list "Buffers"
                                     (cons "Buffers"
                                           (mapcar (lambda (b) (cons (menus--buffer-item-name b) b))
                                                   buffers))))))
    (when (buffer-live-p choice)
      (let ((window (car-safe (nth 1 event))))
        (if (window-live-p window) (select-window window)))
      (switch-to-buffer choice))))

;;; Menus on text terminals

;; The terminal's menu loop compares the command a key runs with these
;; names; called any other way they do nothing.
(dolist (command '((tty-menu-exit . "Leave the menu shown without choosing.")
                   (tty-menu-mouse-movement . "Follow the mouse in the menu shown.")
                   (tty-menu-next-menu . "Go to the next menu of the menu bar.")
                   (tty-menu-prev-menu . "Go to the previous menu of the menu bar.")
                   (tty-menu-next-item . "Go to the next item of the menu shown.")
                   (tty-menu-prev-item . "Go to the previous item of the menu shown.")
                   (tty-menu-select . "Choose the item at the cursor of the menu shown.")
                   (tty-menu-ignore . "Do nothing in the menu shown.")))
  (defalias (car command) #'ignore (cdr command)))

;; Text-terminal menus read their keys through this map alone.
(defvar tty-menu-navigation-map
  (let ((map (make-sparse-keymap)))
    (dolist (binding '(("\C-g" . tty-menu-exit) ([escape] . tty-menu-exit) ([f10] . tty-menu-exit)
                       ([mouse-movement] . tty-menu-mouse-movement)
                       ([right] . tty-menu-next-menu) ("\C-f" . tty-menu-next-menu)
                       ([left] . tty-menu-prev-menu) ("\C-b" . tty-menu-prev-menu)
                       ([down] . tty-menu-next-item) ("\C-n" . tty-menu-next-item)
                       ([up] . tty-menu-prev-item) ("\C-p" . tty-menu-prev-item)
                       ("\r" . tty-menu-select) (" " . tty-menu-select) ([mouse-1] . tty-menu-select)
                       ([down-mouse-1] . tty-menu-ignore) ([drag-mouse-1] . tty-menu-select)))
      (define-key map (car binding) (cdr binding)))
    map)
  "Keymap of a text-terminal menu while it is shown.")

;;; menus.ol ends here
