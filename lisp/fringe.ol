;;; fringe.ol --- names of the standard fringe bitmaps and the default indicators  -*- lexical-binding: t -*-

;; The display finds a bitmap by the number in its name's `fringe'
;; property; the numbers 1 to 24 are compiled in, in this order.
(let ((n 0))
  (dolist (name '(question-mark exclamation-mark left-arrow right-arrow up-arrow down-arrow
                  left-curly-arrow right-curly-arrow large-circle left-triangle right-triangle
                  top-left-angle top-right-angle bottom-left-angle bottom-right-angle
                  left-bracket right-bracket filled-rectangle hollow-rectangle
                  filled-square hollow-square vertical-bar horizontal-bar empty-line))
    (setq n (1+ n))
    (put name 'fringe n)
    (setq fringe-bitmaps (cons name fringe-bitmaps))))

;; Which bitmap shows each indicator: one for both sides, or (LEFT RIGHT).
(set-default 'fringe-indicator-alist
              '((truncation left-arrow right-arrow)
                (continuation left-curly-arrow right-curly-arrow)
                (overlay-arrow . right-triangle)
                (up up-arrow up-arrow)
                (down down-arrow down-arrow)
                (top top-left-angle top-right-angle)
                (bottom bottom-left-angle bottom-right-angle)
                (top-bottom left-bracket right-bracket)
                (empty-line . empty-line)))

;; The cursor's bitmap when it stands in the fringe, by cursor type.
(set-default 'fringe-cursor-alist
              '((box . filled-rectangle)
                (hollow . hollow-rectangle)
                (bar . vertical-bar)
                (hbar . horizontal-bar)
                (hollow-small . hollow-square)))

;;; fringe.ol ends here
