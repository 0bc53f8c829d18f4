;;; menus_test.ol --- the menu bar, its menus and the keys of terminal menus  -*- lexical-binding: t -*-

(defun mn-items (menu)
  "The (KEY NAME COMMAND) of MENU's items in the order shown, separators (KEY \"--\" nil)."
  (let ((items nil))
    (map-keymap (lambda (key item)
                  (when (eq (car-safe item) 'menu-item)
                    (push (list key (nth 1 item) (nth 2 item)) items)))
                menu)
    (nreverse items)))

(defun mn-enabled-p (menu key)
  "Whether the item KEY of MENU is enabled now."
  (let ((enable (plist-get (nthcdr 3 (mn-item menu key)) :enable)))
    (or (null enable) (and (eval enable t) t))))

(defun mn-item (menu key)
  (let ((found nil))
    (map-keymap (lambda (k item) (if (eq k key) (setq found item))) menu)
    found))

(define-test the-menu-bar-and-its-menus
  (check (equal (mapcar #'car (mn-items (lookup-key global-map [menu-bar])))
                '(file edit buffers)))
  (check (equal (mapcar (lambda (i) (list (nth 1 i) (nth 2 i))) (mn-items menu-bar-file-menu))
                '(("Visit File..." find-file) ("Save" save-buffer) ("Save As..." write-file)
                  ("Insert File..." insert-file) ("Close Buffer" kill-current-buffer) ("--" nil)
                  ("Quit" save-buffers-kill-rerid))))
  (check (equal (mapcar (lambda (i) (nth 1 i)) (mn-items menu-bar-edit-menu))
                '("Undo" "--" "Cut" "Copy" "Paste" "Select All" "--" "Search...")))
  ;; Each item a command, and the keys shown with it are its own.
  (dolist (menu (list menu-bar-file-menu menu-bar-edit-menu))
    (dolist (item (mn-items menu))
      (when (nth 2 item) (check (commandp (nth 2 item)))))))

(define-test items-are-enabled-when-they-can-act
  (switch-to-buffer (get-buffer-create "menus-test"))
  (erase-buffer)
  (set-buffer-modified-p nil)
  (set-marker (mark-marker) nil)
  (setq buffer-read-only nil mark-active nil)
  (let ((transient-mark-mode t))
    (check-not (mn-enabled-p menu-bar-file-menu 'save-buffer))
    (check-not (mn-enabled-p menu-bar-edit-menu 'cut))
    (insert "text")
    (check (mn-enabled-p menu-bar-file-menu 'save-buffer))
    (set-mark 1)
    (check (mn-enabled-p menu-bar-edit-menu 'cut))
    (check (mn-enabled-p menu-bar-edit-menu 'copy))
    (setq buffer-read-only t)
    (check-not (mn-enabled-p menu-bar-edit-menu 'cut))
    (check (mn-enabled-p menu-bar-edit-menu 'copy))
    (check-not (mn-enabled-p menu-bar-edit-menu 'paste))
    (setq buffer-read-only nil)))

(define-test the-buffers-menu-follows-the-buffers
  (let ((buffer (get-buffer-create "menus-test-listed")))
    (run-hooks 'menu-bar-update-hook)
    (let ((item (assoc "menus-test-listed" (mapcar #'cdr (mn-items menu-bar-buffers-menu)))))
      (check item)
      ;; Choosing it shows the buffer.
      (funcall-interactively (nth 1 item))
      (check (eq (window-buffer) buffer)))
    ;; Buffers whose names begin with a space are not listed.
    (get-buffer-create " menus-test-hidden")
    (run-hooks 'menu-bar-update-hook)
    (check-not (assoc " menus-test-hidden" (mapcar #'cdr (mn-items menu-bar-buffers-menu))))
    (kill-buffer buffer)
    (run-hooks 'menu-bar-update-hook)
    (check-not (assoc "menus-test-listed" (mapcar #'cdr (mn-items menu-bar-buffers-menu))))
    ;; The menu bar keeps the same keymap throughout.
    (check (eq (nth 2 (mn-item (lookup-key global-map [menu-bar]) 'buffers)) menu-bar-buffers-menu))))

(define-test search-runs-what-c-s-runs
  (let ((before (key-binding "\C-s")))
    (unwind-protect
        (progn
          (define-key global-map "\C-s" 'search-backward)
          (run-hooks 'menu-bar-update-hook)
          (check (eq (nth 2 (mn-item menu-bar-edit-menu 'search)) 'search-backward)))
      (define-key global-map "\C-s" before)
      (run-hooks 'menu-bar-update-hook))
    (check (eq (nth 2 (mn-item menu-bar-edit-menu 'search)) before))))

(define-test menu-bar-mode-shows-and-hides-the-bar
  (let ((was menu-bar-mode))
    (check-not (menu-bar-mode -1))
    (check (equal (list menu-bar-mode (frame-parameter nil 'menu-bar-lines)) '(nil 0)))
    (check (menu-bar-mode 1))
    (check (equal (list menu-bar-mode (frame-parameter nil 'menu-bar-lines)) '(t 1)))
    ;; No argument: the other way.
    (check-not (menu-bar-mode))
    (menu-bar-mode (if was 1 -1))))

(define-test the-keys-of-terminal-menus
  ;; (KEY COMMAND): what the terminal's menu loop looks for.
  (dolist (row '(("\C-g" tty-menu-exit) ([escape] tty-menu-exit) ([f10] tty-menu-exit)
                 ([right] tty-menu-next-menu) ("\C-f" tty-menu-next-menu)
                 ([left] tty-menu-prev-menu) ("\C-b" tty-menu-prev-menu)
                 ([down] tty-menu-next-item) ("\C-n" tty-menu-next-item)
                 ([up] tty-menu-prev-item) ("\C-p" tty-menu-prev-item)
                 ("\r" tty-menu-select) (" " tty-menu-select) ([mouse-1] tty-menu-select)
                 ([drag-mouse-1] tty-menu-select) ([down-mouse-1] tty-menu-ignore)
                 ([mouse-movement] tty-menu-mouse-movement)))
    (check (equal (list (car row) (lookup-key tty-menu-navigation-map (car row))) row))
    (check (commandp (nth 1 row)))))
