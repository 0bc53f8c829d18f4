;;; xdisp_display_prop_test.ol --- looking display forms up  -*- lexical-binding: t -*-

(define-test get-display-property-finds-the-first-form
  ;; Each case: the display value, PROP, the wanted value.
  (dolist (c '(([(height 2) (raise 1)] raise 1)
               ([(height 2) (raise 1)] height 2)
               ([(height 2)] raise nil)
               ([] raise nil)
               ((raise 1) raise 1)
               ((raise) raise nil)
               (((raise . 1)) raise nil)
               (((height 2) (raise 3) (raise 4)) raise 3)
               (((height 2) . (raise 3)) raise nil)
               ("str" raise nil)))
    (let ((s (propertize "ab" 'display (nth 0 c))))
      (check (equal (list c (get-display-property 1 (nth 1 c) s)) (list c (nth 2 c))))
      ;; The same value given as PROPERTIES, where it is a list.
      (when (consp (nth 0 c))
        (check (equal (list c (get-display-property 0 (nth 1 c) "xy" (nth 0 c))) (list c (nth 2 c))))))))

(define-test get-display-property-reads-the-buffer-and-properties
  (let ((b (get-buffer-create " display-prop-test")))
    (set-buffer b)
    (insert "abcdef")
    (put-text-property 2 4 'display '((space-width 2) (min-width (5))))
    (check (equal (get-display-property 2 'min-width) '(5)))
    (check (equal (get-display-property 3 'space-width) 2))
    (check (null (get-display-property 4 'min-width)))
    ;; PROPERTIES replaces the property at POSITION.
    (check (equal (get-display-property 4 'raise nil '((raise 7))) 7))
    (check (null (get-display-property 2 'raise nil '((height 1)))))
    (check-error wrong-type-argument (get-display-property 1 'raise nil [(raise 1)]))
    (check-error wrong-type-argument (get-display-property 1 'raise nil 5))
    (check-error wrong-number-of-arguments (get-display-property 1))
    (kill-buffer b)))
