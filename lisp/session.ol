;;; session.ol --- the keys of the session commands defined before the global map  -*- lexical-binding: t -*-

;; The files loaded before keymaps.ol define commands a session reaches by
;; key; their keys are bound here, once the global map exists.

(define-key global-map "\C-x\C-q" #'read-only-mode)

;;; session.ol ends here
