;;; faces.ol --- the Lisp the frame code calls by name for faces  -*- lexical-binding: t -*-

;; A new frame takes every face defined for new frames.

(defun face-set-after-frame-default (frame &optional _parameters)
  "Give FRAME every face defined for new frames, with the attributes they specify."
  (maphash (lambda (face _entry) (internal-merge-in-global-face face frame))
           face--new-frame-defaults))

;;; faces.ol ends here
