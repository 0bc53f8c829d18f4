;;; editfns_replace_bytes_test.ol --- replacing contents of one-byte texts  -*- lexical-binding: t -*-

(defun replace-bytes-test--buffer (name text gap unibyte)
  "Buffer NAME holding just TEXT, unibyte if UNIBYTE, with its gap at GAP."
  (set-buffer (get-buffer-create name))
  (set-buffer-multibyte t)
  (erase-buffer)
  (if unibyte (set-buffer-multibyte nil))
  (insert text)
  (goto-char gap)
  (insert "x")
  (delete-char -1)
  (current-buffer))

;; One case of the test below, as target and source texts with the gap
;; positions of each: the source text and where the target's own text
;; (marked by a property) was kept, as runs.
(defun replace-bytes-test--case (target target-gap source source-gap unibyte)
  (let ((source-buffer (replace-bytes-test--buffer "rbc-source" source source-gap unibyte)))
    (replace-bytes-test--buffer "rbc-target" target target-gap unibyte)
    (put-text-property (point-min) (point-max) 'kept t)
    (let ((value (replace-buffer-contents source-buffer)) (runs nil) (p 1))
      (while p
        (setq runs (cons (cons p (get-text-property p 'kept)) runs))
        (setq p (next-single-property-change p 'kept)))
      (list value (buffer-substring-no-properties 1 (point-max)) runs))))

(define-test replace-buffer-contents-one-byte-texts
  (random "replace-buffer-contents one-byte")
  ;; One-byte texts are compared a stretch at a time, across each buffer's
  ;; gap: their edits must be those made when the same texts, with one
  ;; letter exchanged for a multibyte one, are compared character by character.
  (dotimes (round 25)
    (let* ((random-text (lambda (n) (let (cs) (dotimes (_ n) (setq cs (cons (aref "aab\nc" (random 5)) cs))) (apply #'string cs))))
           (target (funcall random-text (+ 1 (random 40))))
           (source target))
      (dotimes (_ (+ 1 (random 5)))
        (let ((p (random (1+ (length source)))))
          (setq source (if (= 0 (random 2))
                           (concat (substring source 0 p) (funcall random-text (random 10)) (substring source p))
                         (concat (substring source 0 p) (substring source (min (length source) (+ p (random 10)))))))))
      (let ((target-gap (+ 1 (random (1+ (length target)))))
            (source-gap (+ 1 (random (1+ (length source)))))
            (wide (lambda (s) (apply #'string (mapcar (lambda (c) (if (eq c ?a) ?á c)) s)))))
        (let ((bytes (replace-bytes-test--case target target-gap source source-gap (= 0 (random 2))))
              (chars (replace-bytes-test--case (funcall wide target) target-gap (funcall wide source) source-gap nil)))
          (check (equal (list round (nth 0 bytes) (nth 1 bytes)) (list round t source)))
          (check (equal (list round (nth 2 bytes)) (list round (nth 2 chars)))))))))
