;;; fringe_test.ol --- the fringe bitmap registry in batch  -*- lexical-binding: t -*-

(defun fr-error (form)
  "The error FORM signals, or nil."
  (condition-case err (progn (eval form t) nil) (error err)))

(defun fr-define (name &rest args)
  "Define NAME by ARGS and give its number."
  (apply #'define-fringe-bitmap name args)
  (get name 'fringe))

(define-test standard-bitmaps-are-named
  (check (= (length fringe-bitmaps) 24))
  (check (equal (mapcar (lambda (s) (get s 'fringe)) '(question-mark left-arrow empty-line))
                '(1 3 24)))
  (check (memq 'hollow-square fringe-bitmaps))
  (check (assq 'truncation (default-value 'fringe-indicator-alist)))
  (check (eq (cdr (assq 'hollow-small (default-value 'fringe-cursor-alist))) 'hollow-square))
  (check (eq overflow-newline-into-fringe t)))

(define-test argument-errors
  (dolist (c '(((define-fringe-bitmap "fr-str" [1]) wrong-type-argument symbolp "fr-str")
               ((define-fringe-bitmap 'fr-e 5) wrong-type-argument arrayp 5)
               ((define-fringe-bitmap 'fr-e '(1 2)) wrong-type-argument arrayp (1 2))
               ((define-fringe-bitmap 'fr-e [1] 'tall) wrong-type-argument fixnump tall)
               ((define-fringe-bitmap 'fr-e [1] 1.5) wrong-type-argument fixnump 1.5)
               ((define-fringe-bitmap 'fr-e [1] nil 'wide) wrong-type-argument fixnump wide)
               ((define-fringe-bitmap 'fr-e [1] nil 0) args-out-of-range 0 "Width must be from 1 to 16")
               ((define-fringe-bitmap 'fr-e [1] nil 17) args-out-of-range 17 "Width must be from 1 to 16")
               ((define-fringe-bitmap 'fr-e [1] nil -3) args-out-of-range -3 "Width must be from 1 to 16")
               ((define-fringe-bitmap 'fr-e [1] nil nil 'middle) error "Bad align argument")
               ((define-fringe-bitmap 'fr-e [1] nil nil '(middle t)) error "Bad align argument")
               ((define-fringe-bitmap 'fr-e [1] nil nil "top") error "Bad align argument")
               ((destroy-fringe-bitmap 3) wrong-type-argument symbolp 3)
               ((set-fringe-bitmap-face "x") wrong-type-argument symbolp "x")
               ((set-fringe-bitmap-face 'fr-never-defined) error "Undefined fringe bitmap")
               ((set-fringe-bitmap-face 'fr-never-defined 'bold) error "Undefined fringe bitmap")))
    (check (equal (fr-error (car c)) (cdr c))))
  ;; None of them defined anything.
  (check-not (get 'fr-e 'fringe))
  (check-not (memq 'fr-e fringe-bitmaps)))

(define-test accepted-argument-forms
  (dolist (args '(([255 129 255]) ("\377\201") ([1] 20) ([1] -5) ([1] 300)
                  ([1] nil 1) ([1] nil 16) ([1] nil 8 top) ([1] nil 8 bottom)
                  ([1] nil 8 center) ([1] nil 8 (top)) ([1] nil 8 (bottom t)) ([] nil nil (top t))))
    (check (eq (apply #'define-fringe-bitmap 'fr-forms args) 'fr-forms))
    (check (integerp (get 'fr-forms 'fringe))))
  (check (null (memq 'fr-forms (cdr (memq 'fr-forms fringe-bitmaps)))))
  (destroy-fringe-bitmap 'fr-forms))

(define-test numbers-are-reused
  (let* ((a (fr-define 'fr-a [1]))
         (b (fr-define 'fr-b [2]))
         (c (fr-define 'fr-c [3])))
    (check (>= a 25))
    (check (equal (list (- b a) (- c b)) '(1 1)))
    ;; Redefining keeps the number and the single list entry.
    (check (= (fr-define 'fr-b [7 7]) b))
    (check (eq (car fringe-bitmaps) 'fr-c))
    ;; Destroyed, the name is gone and so is its number's use.
    (check-not (destroy-fringe-bitmap 'fr-b))
    (check-not (get 'fr-b 'fringe))
    (check-not (memq 'fr-b fringe-bitmaps))
    (check-not (destroy-fringe-bitmap 'fr-b))
    (check-not (destroy-fringe-bitmap 'fr-never-defined))
    ;; With the highest gone as well, the next definition takes the lowest free number.
    (destroy-fringe-bitmap 'fr-c)
    (check (= (fr-define 'fr-d [4]) b))
    (check (= (fr-define 'fr-e2 [4]) c))
    (dolist (s '(fr-a fr-d fr-e2)) (destroy-fringe-bitmap s))
    (check (= (fr-define 'fr-f [5]) a))
    (destroy-fringe-bitmap 'fr-f)))

(define-test a-redefined-standard-bitmap-reverts
  (check (= (fr-define 'left-arrow [1 2 3] nil 4) 3))
  (check (= (length fringe-bitmaps) 24))
  (check-not (destroy-fringe-bitmap 'left-arrow))
  ;; Destroyed, it keeps its name and number.
  (check (= (get 'left-arrow 'fringe) 3))
  (check (memq 'left-arrow fringe-bitmaps))
  (check-not (destroy-fringe-bitmap 'left-arrow))
  (check (= (get 'left-arrow 'fringe) 3)))

(define-test faces-of-bitmaps
  (fr-define 'fr-faced [1])
  (check-not (set-fringe-bitmap-face 'fr-faced 'bold))
  (check-not (set-fringe-bitmap-face 'fr-faced))
  (check-not (set-fringe-bitmap-face 'left-arrow 'italic))
  (check-not (set-fringe-bitmap-face 'left-arrow nil))
  (destroy-fringe-bitmap 'fr-faced)
  (check (equal (fr-error '(set-fringe-bitmap-face 'fr-faced 'bold)) '(error "Undefined fringe bitmap")))
  ;; A symbol whose property names no bitmap is undefined too.
  (put 'fr-fake 'fringe 999)
  (check (equal (fr-error '(set-fringe-bitmap-face 'fr-fake)) '(error "Undefined fringe bitmap")))
  (check-not (destroy-fringe-bitmap 'fr-fake))
  (put 'fr-fake 'fringe nil))

(define-test positions-in-batch
  (save-current-buffer
    (set-buffer (get-buffer-create " fr-positions"))
    (erase-buffer)
    (insert "abc")
    ;; No row shows it in batch.
    (check-not (fringe-bitmaps-at-pos 2))
    (check-not (fringe-bitmaps-at-pos))
    (check (equal (car (fr-error '(fringe-bitmaps-at-pos 10))) 'args-out-of-range))
    (check (equal (car (fr-error '(fringe-bitmaps-at-pos 0))) 'args-out-of-range))
    (narrow-to-region 1 2)
    (check (equal (car (fr-error '(fringe-bitmaps-at-pos 3))) 'args-out-of-range))
    (check (equal (car (fr-error '(fringe-bitmaps-at-pos 'x))) 'wrong-type-argument))
    (check (equal (car (fr-error '(fringe-bitmaps-at-pos 1 'no-window))) 'wrong-type-argument))
    (kill-buffer (current-buffer))))
