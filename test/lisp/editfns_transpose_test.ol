;;; editfns_transpose_test.ol --- exchanging two stretches of text in place  -*- lexical-binding: t -*-

(defvar rewrite-test-changes nil)

(defun rewrite-test-buffer (text)
  (set-buffer (get-buffer-create "rewrite-test"))
  (setq buffer-undo-list nil)
  (set-buffer-multibyte t)
  (widen)
  (erase-buffer)
  (insert text)
  (set-buffer-modified-p nil)
  (setq rewrite-test-changes nil))

(defun rewrite-test-record (&rest args) (setq rewrite-test-changes (cons args rewrite-test-changes)))

(defun rewrite-test-model (a b c d)
  (concat (buffer-substring (point-min) a) (buffer-substring c d) (buffer-substring b c)
          (buffer-substring a b) (buffer-substring d (point-max))))

(defun rewrite-test-moved (pos a b c d)
  "Where the character at POS goes when A..B and C..D are exchanged."
  (cond ((or (< pos a) (>= pos d)) pos)
        ((< pos b) (+ pos (- d b)))
        ((< pos c) (+ pos (- (- d c) (- b a))))
        (t (- pos (- c a)))))

(defun rewrite-test-positions (n)
  (let (ps) (dotimes (i n) (setq ps (cons (- n i) ps))) ps))

(define-test transpose-regions
  ;; Each row: the regions, as given (either order).  The text is multibyte,
  ;; each piece with a property of its own, and a marker at every position.
  (dolist (regions '((1 3 3 6)            ; adjacent, region 1 shorter in bytes
                     (3 6 1 3)            ; the same, given in the other order
                     (1 4 4 5)            ; adjacent, region 1 longer in bytes
                     (1 3 5 7)            ; equal bytes, equal characters
                     (1 3 7 8)            ; equal bytes (ab, é), different characters
                     (2 3 4 9)            ; region 1 shorter in bytes, apart
                     (1 6 8 10)           ; region 1 longer in bytes, apart
                     (1 1 4 6)))          ; an empty region 1 away from region 2
    (rewrite-test-buffer "abé→cdéfgh")
    (dotimes (i 10) (put-text-property (1+ i) (+ i 2) 'n i))
    (let* ((a (min (nth 0 regions) (nth 2 regions))) (b (if (= a (nth 0 regions)) (nth 1 regions) (nth 3 regions)))
           (c (if (= a (nth 0 regions)) (nth 2 regions) (nth 0 regions)))
           (d (if (= a (nth 0 regions)) (nth 3 regions) (nth 1 regions)))
           (want (rewrite-test-model a b c d))
           (orig (buffer-string))
           (markers (let (ms) (dotimes (i 11) (setq ms (cons (copy-marker (1+ i)) ms))) (nreverse ms)))
           (after-change-functions (list #'rewrite-test-record)))
      (goto-char 4)
      (apply #'transpose-regions regions)
      (check (equal (list regions (equal-including-properties (buffer-string) want)) (list regions t)))
      (check (equal (list regions (point)) (list regions (rewrite-test-moved 4 a b c d))))
      (check (equal (list regions (mapcar #'marker-position markers))
                    (list regions (mapcar (lambda (p) (rewrite-test-moved p a b c d)) (rewrite-test-positions 11)))))
      ;; Byte positions agree with characters: each marker is still before its character.
      (check (equal (list regions (mapcar (lambda (m) (char-after m)) markers))
                    (list regions (mapcar (lambda (p) (and (<= p 10) (aref orig (1- p)))) (rewrite-test-positions 11)))))
      (check (equal (list regions rewrite-test-changes) (list regions (list (list a d (- d a)))))))))

(define-test transpose-regions-leave-markers
  (rewrite-test-buffer "abé→cdéfgh")
  (let ((m (copy-marker 7)) (n (copy-marker 9)))
    (transpose-regions 1 3 6 9 t)
    (check (equal (buffer-string) "défé→cabgh"))
    (check (= (marker-position m) 7))
    (check (= (marker-position n) 9))
    ;; The byte positions follow: characters at the markers are the new ones.
    (check (eq (char-after m) ?a))
    (check (eq (char-after n) ?g))
    (goto-char m)
    (insert "|")
    (check (equal (buffer-string) "défé→c|abgh"))))

(define-test transpose-regions-errors
  (rewrite-test-buffer "abcdef")
  (let ((after-change-functions (list #'rewrite-test-record)))
    (check-error error (transpose-regions 1 4 3 6))
    (check (equal (condition-case e (transpose-regions 1 4 3 6) (error e)) '(error "Transposed regions overlap")))
    (check-not (transpose-regions 1 3 3 3))
    (check-not (transpose-regions 3 3 1 3))
    (check-error args-out-of-range (transpose-regions 1 2 5 20))
    (check (equal (buffer-string) "abcdef"))
    (check-not rewrite-test-changes)
    (check-not (buffer-modified-p)))
  ;; The undo records cover the old text of what changed.
  (dolist (row '(((1 3 3 6) ("abé→c" . 1))
                 ((1 2 5 6) ("a" . 1) ("c" . 5))
                 ((1 3 5 7) ("ab" . 1) ("cd" . 5))
                 ((1 3 7 8) ("abé→cdé" . 1))))     ; equal bytes, not characters: one change
    (rewrite-test-buffer "abé→cdé")
    (goto-char 4)
    (setq buffer-undo-list nil)
    (apply #'transpose-regions (car row))
    (check (equal (list row (rewrite-test-deletions buffer-undo-list)) (list row (reverse (cdr row)))))))

;; A change hook that signals leaves the exchange as far as it got: none of
;; it when the hook runs before, all of it when after.  The last row's second
;; region is longer than what is set aside on the machine stack.
(define-test transpose-regions-hook-signals
  (dolist (regions '((1 3 3 6)            ; adjacent
                     (2 3 4 9)            ; apart, lengths differ
                     (1 3 5 7)            ; apart, equal lengths
                     (1 3 11 20011)))     ; region 2 of 20000 bytes
    (dolist (hook '(before-change-functions after-change-functions))
      (rewrite-test-buffer (concat "abé→cdéfgh" (make-string 20000 ?x)))
      (let* ((orig (buffer-string))
             (want (if (eq hook 'after-change-functions) (apply #'rewrite-test-model regions) orig))
             (before-change-functions nil)
             (after-change-functions nil))
        (set hook (list (lambda (&rest _) (signal 'error '("Hook refuses")))))
        (check (equal (list regions hook (condition-case e (apply #'transpose-regions regions) (error e)))
                      (list regions hook '(error "Hook refuses"))))
        (check (equal (list regions hook (equal (buffer-string) want)) (list regions hook t)))))))

(defun rewrite-test-deletions (list)
  (let (out)
    (dolist (e list) (if (and (consp e) (stringp (car e))) (setq out (cons e out))))
    (nreverse out)))
