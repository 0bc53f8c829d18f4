;;; keyboard_events_test.ol --- modifier bits and event symbols  -*- lexical-binding: t -*-

(define-test event-symbols-reordered
  ;; Each row: a symbol and the same key with its prefixes in canonical order.
  (dolist (row '((M-C-f1 C-M-f1) (C-M-f1 C-M-f1) (down-double-mouse-1 double-down-mouse-1)
                 (s-S-H-M-C-A-x A-C-H-M-S-s-x) (S-wheel-up S-wheel-up) (M-mouse-1 M-mouse-1)))
    (check (eq (car (internal-event-symbol-parse-modifiers (car row)))
               (car (internal-event-symbol-parse-modifiers (car (cdr row))))))
    ;; The canonical key is what a binding is stored and found under.
    (let ((map (make-sparse-keymap)))
      (define-key map (vector (car row)) 'found)
      (check (equal map (list 'keymap (cons (car (cdr row)) 'found))))
      (check (eq (lookup-key map (vector (car (cdr row)))) 'found)))))

(define-test event-symbols-parsed
  ;; Each row: a symbol, its base, and its modifier symbols highest bit first.
  (dolist (row '((mouse-1 mouse-1 (click)) (mouse-10 mouse-10 nil) (double-mouse-1 mouse-1 (double))
                 (wheel-up wheel-up (click)) (double-wheel-up wheel-up (double))
                 (C-x x (control)) (C-M-x x (meta control)) (C C nil) (up-f1 f1 (up))
                 (drag-mouse-2 mouse-2 (drag)) (triple-mouse-3 mouse-3 (triple))
                 (A-H-s-x x (hyper super alt)) (down-x x (down)) (M-dragon dragon (meta))
                 (C-d d (control)) (do-it do-it nil)))
    (check (equal (internal-event-symbol-parse-modifiers (car row))
                  (cons (car (cdr row)) (car (cdr (cdr row)))))))
  ;; A lone prefix leaves the base with the empty name.
  (check (equal (symbol-name (car (internal-event-symbol-parse-modifiers 'C-))) ""))
  (check (equal (get 'C-M-x 'event-symbol-element-mask) (list 'x (+ (ash 1 26) (ash 1 27)))))
  (check (equal (get 'mouse-1 'event-symbol-element-mask) '(mouse-1 8))))

(define-test event-convert-list
  ;; Each row: an event description and the event it stands for.
  (dolist (row (list (list '(control meta ?a) (+ 1 (ash 1 27))) '((shift ?a) 65)
                     (list '(control shift ?a) (+ 1 (ash 1 25))) '((control f1) C-f1)
                     '((meta) meta) '((control ?1) 67108913) '((control x) 24)
                     (list '(hyper super ?x) (+ ?x (ash 1 24) (ash 1 23)))
                     '((meta control f1) C-M-f1) '((down mouse-1) down-mouse-1) '((?a) 97)))
    (check (equal (event-convert-list (car row)) (car (cdr row)))))
  ;; Each row: a bad description and the error message it gives.
  (dolist (row '(((a b) "Two bases given in one event") (("x") "Invalid base event")
                 ((control ?a ?b) "Two bases given in one event") ((control 1.5) "Invalid base event")))
    (check (equal (condition-case err (event-convert-list (car row)) (error (cdr err)))
                  (list (car (cdr row))))))
  ;; A circular description ends the walk instead of looping.
  (let ((l (list 'control 'meta 'x)))
    (setcdr (cdr (cdr l)) l)
    (check (condition-case nil (progn (event-convert-list l) t) (error t)))))

(define-test control-characters
  ;; Each row: a character and C- applied to it, through the event lists.
  (dolist (row (list '(97 1) (list 65 (+ 1 (ash 1 25))) (list 49 (+ 49 (ash 1 26)))
                     (list #x3b1 (+ #x3b1 (ash 1 26))) '(9 9) '(64 0) '(95 31)
                     (list 32 (+ 32 (ash 1 26))) (list 127 (+ 127 (ash 1 26)))
                     (list (+ 97 (ash 1 27)) (+ 97 (ash 1 27) (ash 1 26)))))
    (check (= (event-convert-list (list 'control (car row))) (car (cdr row))))))

(define-test event-type-lists
  ;; Lists of modifiers and a base count as keys in lookups; bar areas and
  ;; dotted lists do not.
  (let ((map (make-sparse-keymap)))
    (define-key map [(control x)] 'cx)
    (check (eq (lookup-key map [24]) 'cx))
    (check (eq (lookup-key map [(control x)]) 'cx))
    (check (equal (single-key-description '(control x)) "C-x"))
    (check (equal (single-key-description '(control meta f1)) "C-M-<f1>"))
    ;; (mode-line mouse-1) is an event with a position, looked up by its head.
    (define-key map [mode-line] 'bar)
    (check (eq (lookup-key map [(mode-line mouse-1)]) 'bar))
    (check (equal (single-key-description '(1 . 2)) "C-a..C-b"))))

(define-test modifier-cache-reused
  ;; Applying the same modifiers again finds the cached symbol: the symbol is
  ;; the same, and no new conses or strings are made for it.
  (let ((map (make-sparse-keymap)))
    (define-key map [M-C-f7] 'x)
    (define-key map [C-M-f7] 'y)
    (check (equal map '(keymap (C-M-f7 . y))))
    (check (assq (+ (ash 1 26) (ash 1 27)) (get 'f7 'modifier-cache)))
    (lookup-key map [M-C-f7])
    ;; The measuring costs the same with and without the lookup inside.
    (let ((cost (lambda (f)
                  (let* ((before (memory-use-counts)) (value (funcall f)) (after (memory-use-counts)))
                    (list value (- (nth 0 after) (nth 0 before)) (- (nth 3 after) (nth 3 before))
                          (- (nth 6 after) (nth 6 before)))))))
      (let ((idle (funcall cost (lambda () 'y)))
            (lookup (funcall cost (lambda () (lookup-key map [M-C-f7]))))
            (made (funcall cost (lambda () (event-convert-list '(meta control f7))))))
        (check (equal lookup idle))
        (check (equal made (list 'C-M-f7 (nth 1 idle) 0 0)))))))

;;; keyboard_events_test.ol ends here
