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
  ;; Built by repeating a period, not character by character: a loop of
  ;; thousands of steps costs most of this test under collection stress.
  (let ((a (apply #'concat (make-list 1000 "yyx")))
        (b (apply #'concat (make-list 600 "xxxxy"))))
    (let ((source (compare-test-buffer "rbc-source" a)))
      (compare-test-buffer "rbc-target" b)
      (check-not (replace-buffer-contents source 0))
      (check (equal (buffer-string) a)))))
