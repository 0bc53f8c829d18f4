;;; keyboard_keys_mouse_test.ol --- key sequences of shifted keys, clicks and frame switches  -*- lexical-binding: t -*-

;; Events are given through `unread-command-events', as (t . EVENT) so that
;; they count as typed.

(load (concat harness-fixtures "keys-helpers.ol") nil t)

;; Mouse events as make_lispy_event gives them: their symbols have a kind.
(dolist (s '(mouse-1 down-mouse-1 double-mouse-1 triple-mouse-1 drag-mouse-1))
  (put s 'event-kind 'mouse-click))

(defun kk--posn (area)
  "A click position in the selected window: AREA is a buffer position or a symbol."
  (list (selected-window) area '(0 . 0) 0 nil (if (symbolp area) nil area) '(0 . 0) nil '(0 . 0) '(1 . 1)))

(define-test shifted-keys
  ;; Each row: the events, the bindings, DONT-DOWNCASE-LAST, and (KEYS SHIFT-TRANSLATED).
  (let ((c-s-a (+ 1 (ash 1 25))))
    (dolist (row (list (list (list c-s-a) (list "\C-a" 'ca) nil (list (vector 1) t))
                       (list (list c-s-a) (list "\C-a" 'ca) t (list (vector c-s-a) nil))
                       (list '(S-f1) '([f1] one) nil '([f1] t))
                       (list '(S-f1) '([f1] one) t '([S-f1] nil))
                       (list '(S-f1) '([f2] two) nil '([S-f1] nil))
                       ;; The unshifted key may be a prefix: the sequence goes on from it.
                       (list '(S-f1 ?x) '([f1 ?x] one-x) nil '([f1 ?x] t))))
      (let ((r (kk--read (apply #'kk--keymap (nth 1 row)) (car row) nil (nth 2 row))))
        (check (equal (list (car row) (car r) (nth 1 r)) (cons (car row) (nth 3 row))))))))

(define-test mouse-sequences
  (let* ((text (kk--posn 1)) (mode-line (kk--posn 'mode-line)))
    ;; Each row: bindings, events, and the keys read.
    (dolist (row (list
                  ;; An unbound down event is dropped and the click read in its place.
                  (list '([mouse-1] click) (list (list 'down-mouse-1 text) (list 'mouse-1 text))
                        (vector (list 'mouse-1 text)))
                  ;; A bound down event is kept.
                  (list '([down-mouse-1] down) (list (list 'down-mouse-1 text))
                        (vector (list 'down-mouse-1 text)))
                  ;; Unbound double and triple clicks and drags fall back a step at a time.
                  (list '([mouse-1] click) (list (list 'double-mouse-1 text)) (vector (list 'mouse-1 text)))
                  (list '([double-mouse-1] double) (list (list 'triple-mouse-1 text))
                        (vector (list 'double-mouse-1 text)))
                  (list '([mouse-1] click) (list (list 'triple-mouse-1 text)) (vector (list 'mouse-1 text)))
                  (list '([mouse-1] click) (list (list 'drag-mouse-1 text)) (vector (list 'mouse-1 text)))
                  ;; A click outside the text gets its area as a prefix key.
                  (list '([mode-line mouse-1] ml) (list (list 'mouse-1 mode-line))
                        (vector 'mode-line (list 'mouse-1 mode-line)))
                  ;; Another event on a bar gets the bar as a prefix, its area made a list.
                  (list '([tool-bar kk-press] tb)
                        (list (list 'kk-press (list (selected-window) 'tool-bar '(0 . 0) 0)))
                        (vector 'tool-bar (list 'kk-press (list (selected-window) '(tool-bar) '(0 . 0) 0))))))
      (let ((r (kk--read (apply #'kk--keymap (car row)) (nth 1 row))))
        (check (equal (list (car row) (car r)) (list (car row) (nth 2 row))))))
    ;; The raw keys hold the dropped down event too.
    (check (equal (nth 2 (kk--read (kk--keymap [mouse-1] 'click)
                                   (list (list 'down-mouse-1 text) (list 'mouse-1 text))))
                  (vector (list 'down-mouse-1 text) (list 'mouse-1 text))))
    ;; A translation function that edits the event in place leaves the raw record alone.
    (let ((key-translation-map
           (kk--keymap [mouse-1] (lambda (_prompt)
                                   (setcar (cdr (aref current-key-remap-sequence 0)) 'edited)
                                   nil))))
      (let ((r (kk--read (kk--keymap [mouse-1] 'click) (list (list 'mouse-1 text)))))
        (check (equal (list (car r) (nth 2 r))
                      (list (vector '(mouse-1 edited)) (vector (list 'mouse-1 text)))))))))

(define-test click-in-another-buffer
  ;; A click in a window showing another buffer is read with that buffer's
  ;; keymaps, and the current buffer is back afterwards.
  (let* ((shown (window-buffer (selected-window)))
         (prefix (kk--keymap "x" 'in-shown))
         (local (kk--keymap [mouse-1] prefix))
         (click (list 'mouse-1 (kk--posn 1)))
         (other (get-buffer-create " kk-other")))
    (save-current-buffer
      (set-buffer shown)
      (use-local-map local))
    (unwind-protect
        (save-current-buffer
          (set-buffer other)
          (check (equal (car (kk--read (kk--keymap [mouse-1] 'global-click) (list click ?x)))
                        (vector click ?x)))
          (check (eq (current-buffer) other)))
      (save-current-buffer (set-buffer shown) (use-local-map nil)))))

(define-test switch-frame-put-off
  ;; A switch-frame event inside a sequence does not end it; the next read returns it.
  (let ((switch (list 'switch-frame (selected-frame))))
    (kk--with-global-map
     (kk--keymap "\C-x\C-f" 'find)
     (lambda ()
       (let ((unread-command-events (list (cons t ?\C-x) (cons t switch) (cons t ?\C-f))))
         (check (equal (read-key-sequence-vector nil) [24 6]))
         (check (equal (read-key-sequence-vector nil nil nil t) (vector switch))))))))

;;; keyboard_keys_mouse_test.ol ends here
