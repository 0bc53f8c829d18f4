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

(defun compare-test-lcs-length (a b)
  "The length of the longest common subsequence of strings A and B."
  (let ((row (make-vector (1+ (length b)) 0)))
    (dotimes (i (length a))
      (let ((diagonal 0))
        (dotimes (j (length b))
          (let ((above (aref row (1+ j))))
            (aset row (1+ j) (if (eq (aref a i) (aref b j)) (1+ diagonal) (max above (aref row j))))
            (setq diagonal above)))))
    (aref row (length b))))

(define-test replace-buffer-contents-ascii-minimal
  (random "replace-buffer-contents ascii")
  ;; One-byte texts are compared a stretch at a time, across each buffer's
  ;; gap: the edits must still be minimal, so the target's text kept
  ;; (marked by a property) is exactly a longest common subsequence.
  (let ((alphabet "aab\nc"))
    (dotimes (round 60)
      (let* ((random-text (lambda (n) (let (cs) (dotimes (_ n) (setq cs (cons (aref alphabet (random 5)) cs))) (apply #'string cs))))
             (text (funcall random-text (+ 1 (random 150))))
             (source (compare-test-buffer "rbc-source" text (= 0 (random 2)))))
        (save-current-buffer
          (set-buffer source)
          (dotimes (_ (random 4))
            (goto-char (+ 1 (random (point-max))))
            (insert (funcall random-text (random 12))))
          ;; The gap somewhere inside.
          (goto-char (+ 1 (random (point-max))))
          (insert "x")
          (delete-char -1))
        (compare-test-buffer "rbc-target" text (= 0 (random 2)))
        (dotimes (_ (random 5))
          (let ((p (+ 1 (random (point-max)))))
            (if (= 0 (random 2))
                (progn (goto-char p) (insert (funcall random-text (random 12))))
              (delete-region p (min (point-max) (+ p (random 12)))))))
        (put-text-property (point-min) (point-max) 'kept t)
        (let ((old (buffer-string))
              (new (save-current-buffer (set-buffer source) (buffer-string))))
          (check (equal (list round (replace-buffer-contents source) (buffer-substring-no-properties 1 (point-max)))
                        (list round t new)))
          (let ((kept 0))
            (dotimes (i (buffer-size)) (if (get-text-property (1+ i) 'kept) (setq kept (1+ kept))))
            (check (equal (list round kept) (list round (compare-test-lcs-length old new))))))))))
