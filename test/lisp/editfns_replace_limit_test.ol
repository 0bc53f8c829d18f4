;;; editfns_replace_limit_test.ol --- replacing contents under a time limit  -*- lexical-binding: t -*-

(defun compare-test-buffer (name text &optional unibyte)
  (let ((b (get-buffer-create name)))
    (set-buffer b)
    (widen)
    (set-buffer-multibyte t)
    (erase-buffer)
    (if unibyte (set-buffer-multibyte nil))
    (insert text)
    b))

(define-test replace-buffer-contents-time-limit
  ;; Long texts differing almost everywhere: no time at all falls back.
  (let (a b)
    (dotimes (i 3000) (setq a (cons (if (= 0 (% i 3)) ?x ?y) a) b (cons (if (= 0 (% i 5)) ?y ?x) b)))
    (let ((source (compare-test-buffer "rbc-source" (apply #'string a))))
      (compare-test-buffer "rbc-target" (apply #'string b))
      (check-not (replace-buffer-contents source 0))
      (check (equal (buffer-string) (apply #'string a))))))
