;;; tty-edits.ol --- the keys of the text-terminal editing benchmark  -*- lexical-binding: t -*-

;; Loaded after the file to edit has been inserted: printable keys insert,
;; C-f and C-n move, RET breaks the line, C-v moves a screenful on, C-k
;; deletes the line, C-t truncates lines and makes point's line long, with
;; point at its end.
;; Left-to-right paragraphs, as a programming mode sets them: redisplay
;; reuses changed regions only where the paragraph direction is known.
(setq bidi-paragraph-direction 'left-to-right)
(goto-char (point-min))
(set-buffer-modified-p nil)
(let ((c ?\s))
  (while (<= c ?~)
    (define-key global-map (char-to-string c) 'self-insert-command)
    (setq c (1+ c))))
(define-key global-map "\C-f" (lambda () (interactive) (forward-char 1)))
(define-key global-map "\C-n" (lambda () (interactive) (forward-line 1)))
(define-key global-map "\r" (lambda () (interactive) (insert "\n")))
(define-key global-map "\C-v" (lambda () (interactive) (forward-line (window-body-height))))
(define-key global-map "\C-k"
  (lambda () (interactive)
    (let ((from (progn (forward-line 0) (point)))) (forward-line 1) (delete-region from (point)))))
(define-key global-map "\C-t"
  (lambda () (interactive)
    (setq truncate-lines t)
    (end-of-line)
    (insert (make-string 150 ?x))))
