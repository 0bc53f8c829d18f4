;;; base.ol --- the few macros that start-up and the tests rely on  -*- lexical-binding: t -*-

;; Written with the special forms and primitives alone, since nothing else
;; exists when this file loads.

(defalias 'defmacro
  (cons 'macro
        #'(lambda (name arglist &rest body)
            "Define NAME as a macro taking ARGLIST, expanding by BODY."
            (list 'defalias (list 'quote name)
                  (list 'cons ''macro
                        (list 'function (cons 'lambda (cons arglist body))))))))

(defmacro defun (name arglist &rest body)
  "Define NAME as a function taking ARGLIST and running BODY."
  (list 'defalias (list 'quote name)
        (list 'function (cons 'lambda (cons arglist body)))))

(defmacro lambda (&rest cdr)
  "A self-quoting lambda: (lambda ARGS . BODY) is #'(lambda ARGS . BODY)."
  (list 'function (cons 'lambda cdr)))

(defalias 'not #'null)

;;; Backquote.  `X reads as (\` X), ,X as (\, X) and ,@X as (\,@ X).

(defun base--bq-expand (x)
  "Return a form that builds the backquoted structure X."
  (cond ((vectorp x) (list 'apply '(function vector) (base--bq-expand (append x nil))))
        ((atom x) (if (or (null x) (eq x t) (keywordp x) (numberp x) (stringp x))
                      x
                    (list 'quote x)))
        ((eq (car x) '\,) (car (cdr x)))
        ((eq (car x) '\`) (list 'quote x))
        (t (base--bq-list x))))

(defun base--bq-list (x)
  "Return a form that builds the list X, splicing its ,@ elements.
The form conses what X lists onto its end, from the last element back, as
`list' and `cons' do: a spliced element's list is copied (`append') unless
it is a dotted tail.  A macro's expander runs at every evaluation of a
call, so what it builds costs as few calls and conses as it can."
  (let ((elements nil) (tail x))
    (while (and (consp tail) (not (eq (car tail) '\,)))
      (setq elements (cons (car tail) elements))
      (setq tail (cdr tail)))
    ;; The end of the list: nil, a dotted atom, or a dotted unquote.
    (let ((form (cond ((and (consp tail) (eq (car tail) '\,)) (car (cdr tail)))
                      ((null tail) nil)
                      (t (list 'quote tail))))
          (ours nil))               ; FORM is a (list ...) made here
      (while elements
        (let ((e (car elements)))
          (if (and (consp e) (eq (car e) '\,@))
              (setq form (list 'append (car (cdr e)) form) ours nil)
            (setq e (base--bq-expand e))
            (setq form (cond ((null form) (list 'list e))
                             (ours (cons 'list (cons e (cdr form))))
                             (t (list 'cons e form))))
            (setq ours (eq (car form) 'list))))
        (setq elements (cdr elements)))
      form)))

(defmacro \` (structure)
  "Build STRUCTURE, evaluating its ,X parts and splicing its ,@X parts."
  (base--bq-expand structure))

;;; The control macros `when', `unless', `push', `pop', `dolist' and
;;; `dotimes' are built in: their expanders run at every evaluation of a
;;; call that was not expanded when it was loaded.

(provide 'base)
;; The signal argument of `signal-process' when called interactively: a
;; number, or a signal name as a symbol.
(defun read-signal-name ()
  (let ((answer (completing-read "Signal (default 2): " (signal-names) nil nil nil nil "2")))
    (if (string-match "\\`[0-9]+\\'" answer)
        (string-to-number answer)
      (intern answer))))

;; ALIST without the elements whose car is KEY, taken out in place.
(defun assq-delete-all (key alist)
  (while (and (consp (car alist)) (eq (car (car alist)) key))
    (setq alist (cdr alist)))
  (let ((tail alist))
    (while (cdr tail)
      (if (and (consp (car (cdr tail))) (eq (car (car (cdr tail))) key))
          (setcdr tail (cdr (cdr tail)))
        (setq tail (cdr tail)))))
  alist)

;;; base.ol ends here
