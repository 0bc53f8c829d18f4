;; x11:
;;; xselect_mark_test.ol --- an active region becomes PRIMARY after each command  -*- lexical-binding: t -*-

;; The command loop, run by keyboard macros with an X frame selected, hands
;; the active region to `gui-set-selection' after each command.  The
;; library ships no `gui-set-selection': the one here owns PRIMARY, and
;; xclip, another client, reads what the editor then serves.

(x-open-connection (getenv-internal "DISPLAY"))
(setq default-frame-alist nil)

(defvar mark-frame (x-create-frame '((name . "sel-mark") (width . 20) (height . 6) (menu-bar-lines . 0)
                                     (tool-bar-lines . 0) (vertical-scroll-bars . nil))))
(select-frame mark-frame)
(x-window-property "WM_NAME" mark-frame)  ; a round trip: the server has the window

(defvar mark-set nil "The (SELECTION TEXT) of each `gui-set-selection' call, newest first.")
(defvar mark-hooked nil "What `post-select-region-hook' got, newest first.")

(defun gui-set-selection (selection text)
  (setq mark-set (cons (list selection text) mark-set))
  (x-own-selection-internal selection text))

(setq selection-converter-alist
      (list (cons 'UTF8_STRING (lambda (_s _t v) (cons 'UTF8_STRING (encode-coding-string v 'utf-8))))
            (cons 'STRING (lambda (_s _t v) (cons 'STRING v)))))
(setq post-select-region-hook (list (lambda (txt) (setq mark-hooked (cons txt mark-hooked)))))

(defun mark-xclip (selection)
  "What `xclip -o' prints for SELECTION while the editor serves: (STATUS . TEXT)."
  (let* ((buf (get-buffer-create (generate-new-buffer-name " xclip")))
         (p (make-process :name "xclip" :noquery t :connection-type 'pipe :sentinel #'ignore :buffer buf
                          :command (list "xclip" "-o" "-selection" selection "-t" "UTF8_STRING")))
         (end (+ (float-time) 30)))
    (while (and (memq (process-status p) '(run open)) (< (float-time) end))
      (accept-process-output nil 0.01))
    (accept-process-output p 0)
    (prog1 (cons (process-exit-status p) (save-current-buffer (set-buffer buf) (buffer-string)))
      (kill-buffer buf))))

(defvar mark-map (make-sparse-keymap))
;; F1: the mark at 3, active; F2: point one on; F3: ends the region;
;; F4: an empty active region; F5: nothing.
(define-key mark-map [f1] (lambda () (interactive) (push-mark 3 t t)))
(define-key mark-map [f2] (lambda () (interactive) (forward-char 1)))
(define-key mark-map [f3] (lambda () (interactive) (setq deactivate-mark t)))
(define-key mark-map [f4] (lambda () (interactive) (push-mark (point) t t)))
(define-key mark-map [f5] 'ignore)

(defun mark-run (keys)
  "Run KEYS as commands in a fresh buffer \"abcdefgh\" with point at 6.
The `gui-set-selection' calls, oldest first, and the mark's activity."
  (setq mark-set nil mark-hooked nil)
  (let ((b (get-buffer-create "mark-text")))
    (set-window-buffer (frame-selected-window mark-frame) b)
    (set-buffer b)
    (erase-buffer)
    (insert "abcdefgh")
    (goto-char 6)
    (setq mark-active nil)
    (let ((overriding-local-map mark-map))
      (execute-kbd-macro keys))
    (list (reverse mark-set) (and mark-active t))))

(setq transient-mark-mode t select-active-regions t)

(define-test activating-the-mark-sets-primary
  (check (equal (mark-run [f1]) '(((PRIMARY "cde")) t)))
  (check (equal mark-hooked '("cde")))
  (check (x-selection-owner-p 'PRIMARY))
  (check (equal (mark-xclip "primary") '(0 . "cde")))
  ;; Each command while the region stays active sets it again.
  (check (equal (mark-run [f1 f2 f5]) '(((PRIMARY "cde") (PRIMARY "cdef") (PRIMARY "cdef")) t)))
  (check (equal (mark-xclip "primary") '(0 . "cdef"))))

(define-test deactivating-keeps-the-last-region
  (mark-run [f1 f2])
  ;; The deactivating command sets nothing; PRIMARY still holds the region.
  (check (equal (mark-run [f3]) '(nil nil)))
  (check (equal (mark-xclip "primary") '(0 . "cdef")))
  (check (equal (mark-run [f1 f3 f5]) '(((PRIMARY "cde")) nil)))
  (check (equal (mark-xclip "primary") '(0 . "cde"))))

(define-test what-sets-no-selection
  ;; An empty region never becomes the selection, though the hook sees it.
  (check (equal (mark-run [f4]) '(nil t)))
  (check (equal mark-hooked '("")))
  ;; Commands listed in `selection-inhibit-update-commands'.
  (let ((selection-inhibit-update-commands (list 'ignore)))
    (check (equal (mark-run [f1 f5]) '(((PRIMARY "cde")) t))))
  ;; Without `select-active-regions', or outside Transient Mark mode.
  (let ((select-active-regions nil))
    (check (equal (mark-run [f1]) '(nil t))))
  (let ((transient-mark-mode nil))
    (check (equal (mark-run [f1]) '(nil t))))
  ;; `only' selects temporary regions, whose mode is (only . OLD).
  (let ((select-active-regions 'only) (transient-mark-mode '(only . t)))
    (check (equal (mark-run [f1]) '(((PRIMARY "cde")) t)))))

