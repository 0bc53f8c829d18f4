;;; xdisp_lines_test.ol --- the display iterator's line starts, as Lisp sees them  -*- lexical-binding: t -*-

(define-test long-line-optimizations-p-off-until-redisplay-says-so
  ;; Only window redisplay turns the shortcuts on; a long line alone does not.
  (let ((old (current-buffer)) (b (get-buffer-create " long-line-test")))
    (set-buffer b)
    (insert (make-string 100000 ?x))
    (check-not (long-line-optimizations-p))
    (check-error wrong-number-of-arguments (long-line-optimizations-p 1))
    (set-buffer old)
    (kill-buffer b)))
