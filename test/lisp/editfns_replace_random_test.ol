;;; editfns_replace_random_test.ol --- replacing contents: random edits  -*- lexical-binding: t -*-

(defun compare-test-buffer (name text &optional unibyte)
  (let ((b (get-buffer-create name)))
    (set-buffer b)
    (widen)
    (set-buffer-multibyte t)
    (erase-buffer)
    (if unibyte (set-buffer-multibyte nil))
    (insert text)
    b))

(defun compare-test-random-text (n)
  (let (chars) (dotimes (_ n) (setq chars (cons (aref "ab\ncdé→" (random 7)) chars))) (apply #'string chars)))

(define-test replace-buffer-contents-random
  (random "replace-buffer-contents")
  ;; Copies edited at random: each becomes the source again, minimal or not.
  (dotimes (round 30)
    (let* ((text (compare-test-random-text (+ 1 (random 60))))
           (source (compare-test-buffer "rbc-source" text)))
      (compare-test-buffer "rbc-target" text)
      (dotimes (_ (random 6))
        (let ((p (+ 1 (random (point-max)))))
          (if (= 0 (random 2))
              (progn (goto-char p) (insert (compare-test-random-text (random 5))))
            (delete-region p (min (point-max) (+ p (random 4)))))))
      (let ((costs (nth (random 3) '(nil 0 3))))
        (check (equal (list round costs (replace-buffer-contents source nil costs) (buffer-string))
                      (list round costs t text)))))))
