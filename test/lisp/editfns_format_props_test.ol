;;; editfns_format_props_test.ol --- text properties of format strings and arguments in results  -*- lexical-binding: t -*-

(define-test format-properties
  ;; A property over a directive covers its whole output, padding included.
  (let ((r (format (propertize "%5d" 'face 'bold) 42)))
    (check (equal r "   42"))
    (check (equal (text-properties-at 0 r) '(face bold)))
    (check (= (next-single-property-change 0 'face r 5) 5)))
  ;; A property after a directive stays on that text.
  (let* ((f (concat "%s" (propertize "ab" 'p 1) "c"))
         (r (format f "xyz")))
    (check (equal r "xyzabc"))
    (check-not (get-text-property 2 'p r))
    (check (eql (get-text-property 3 'p r) 1))
    (check (eql (get-text-property 4 'p r) 1))
    (check-not (get-text-property 5 'p r)))
  ;; Over part of the plain text and a later directive.
  (let* ((f (concat "a" (propertize "b%sc" 'p 2) "d"))
         (r (format f "XYZ")))
    (check (equal r "abXYZcd"))
    (check (equal (list (get-text-property 0 'p r) (get-text-property 1 'p r)
                        (get-text-property 4 'p r) (get-text-property 5 'p r)
                        (get-text-property 6 'p r))
                  '(nil 2 2 2 nil))))
  ;; Argument properties stretched over right padding, cut by precision.
  (let ((r (format "%-6s|" (propertize "ab" 'face 'bold))))
    (check (equal r "ab    |"))
    (check (eq (get-text-property 5 'face r) 'bold))
    (check-not (get-text-property 6 'face r)))
  (let ((r (format "<%.2s>" (propertize "abcd" 'face 'bold))))
    (check (equal r "<ab>"))
    (check (eq (get-text-property 2 'face r) 'bold))
    (check-not (get-text-property 3 'face r)))
  ;; Left padding without format properties stays plain.
  (let ((r (format "%4s" (propertize "ab" 'face 'bold))))
    (check-not (get-text-property 1 'face r))
    (check (eq (get-text-property 2 'face r) 'bold)))
  ;; A partial property of the argument keeps its place.
  (let* ((a (concat "x" (propertize "y" 'p 3)))
         (r (format "%s-%s" "q" a)))
    (check (equal r "q-xy"))
    (check-not (get-text-property 2 'p r))
    (check (eql (get-text-property 3 'p r) 3))))

(harness-report)
