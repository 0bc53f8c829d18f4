;;; editfns_excursion_test.ol --- saved restrictions and excursions  -*- lexical-binding: t -*-

(defun narrow-test-buffer ()
  (set-buffer (get-buffer-create "narrow-test"))
  (widen)
  (erase-buffer)
  (dotimes (i 40) (insert "0123456789"))
  (goto-char 5))

(defun narrow-test-bounds () (list (point-min) (point-max)))

(define-test save-restriction
  (narrow-test-buffer)
  ;; Unnarrowed at entry: widened again.
  (save-restriction (narrow-to-region 10 20))
  (check (equal (narrow-test-bounds) '(1 401)))
  ;; Narrowed at entry: text inserted at either bound is inside afterwards.
  (narrow-to-region 10 20)
  (save-restriction
    (widen)
    (goto-char 10) (insert "ab")
    (goto-char 22) (insert "cde")
    (goto-char 1) (insert "z"))
  (check (equal (narrow-test-bounds) '(11 26)))
  (check (equal (buffer-substring 11 26) "ab9012345678cde"))
  ;; Point outside the restored bounds moves to the nearer one.
  (save-restriction (widen) (goto-char 300))
  (check (= (point) 26))
  (save-restriction (widen) (goto-char 2))
  (check (= (point) 11))
  ;; Through an error and a throw.
  (check-error error (save-restriction (widen) (signal 'error '("x"))))
  (check (equal (narrow-test-bounds) '(11 26)))
  (check (eq (catch 'out (save-restriction (narrow-to-region 12 13) (throw 'out 'thrown))) 'thrown))
  (check (equal (narrow-test-bounds) '(11 26)))
  (check (equal (save-restriction (widen) 'value) 'value))
  (widen))

(define-test save-restriction-labels
  (narrow-test-buffer)
  (internal--labeled-narrow-to-region 100 300 'l1)
  ;; The body pops the label and pushes others: the stack at entry comes back.
  (save-restriction
    (internal--labeled-widen 'l1)
    (check (equal (narrow-test-bounds) '(1 401)))
    (internal--labeled-narrow-to-region 10 20 'l2)
    (internal--labeled-narrow-to-region 12 15 'l3))
  (check (equal (narrow-test-bounds) '(100 300)))
  (widen)
  (check (equal (narrow-test-bounds) '(100 300)))
  (internal--labeled-widen 'l3)
  (check (equal (narrow-test-bounds) '(100 300)))
  (internal--labeled-widen 'l1)
  ;; Without labels at entry, the body's labels are gone afterwards.
  (save-restriction (internal--labeled-narrow-to-region 10 20 'l))
  (check (equal (narrow-test-bounds) '(1 401)))
  (narrow-to-region 30 40)
  (widen)
  (check (equal (narrow-test-bounds) '(1 401)))
  ;; erase-buffer sees the whole text whatever the labels.
  (internal--labeled-narrow-to-region 10 20 'l)
  (erase-buffer)
  (insert "abc")
  (widen)
  (check (equal (narrow-test-bounds) '(1 4))))

(define-test save-restriction-killed-buffer
  (let ((b (get-buffer-create "narrow-test-killed")))
    (set-buffer b)
    (insert "abcdef")
    (narrow-to-region 2 4)
    (check (eq (save-restriction (narrow-to-region 3 4) (kill-buffer b) 'done) 'done))
    (set-buffer "*scratch*")
    (check-not (buffer-live-p b))))

(define-test save-excursion
  (narrow-test-buffer)
  (let ((here (current-buffer)) (other (get-buffer-create "narrow-test-other")))
    (save-current-buffer (set-buffer other) (erase-buffer) (insert "xyz"))
    (goto-char 7)
    (check (equal (save-excursion (goto-char 30) (set-buffer other) (goto-char 2) (list (point) (current-buffer)))
                  (list 2 other)))
    (check (eq (current-buffer) here))
    (check (= (point) 7))
    (check (= (save-current-buffer (set-buffer other) (point)) 2))
    ;; Text inserted before point moves the saved position with it.
    (save-excursion (goto-char 1) (insert "++"))
    (check (= (point) 9))
    (check-error error (save-excursion (goto-char 1) (signal 'error '("x"))))
    (check (= (point) 9))
    ;; The saved point is clipped to the narrowing in force at the end.
    (save-excursion (narrow-to-region 20 30))
    (check (= (point) 20))
    (widen)
    ;; A buffer killed inside: nothing restored, no error.
    (save-current-buffer
      (set-buffer other)
      (check (eq (save-excursion (kill-buffer other) 'gone) 'gone)))
    (check-not (buffer-live-p other))))

(define-test save-current-buffer
  (narrow-test-buffer)
  (let ((here (current-buffer)) (other (get-buffer-create "narrow-test-other2")))
    (goto-char 7)
    (check (eq (save-current-buffer (set-buffer other) (current-buffer)) other))
    (check (eq (current-buffer) here))
    (save-current-buffer
      (set-buffer other)
      ;; Point is not saved, and a killed buffer is not made current again.
      (save-current-buffer (set-buffer here) (goto-char 9) (kill-buffer other))
      (check (eq (current-buffer) here)))
    (check (= (point) 9))))
