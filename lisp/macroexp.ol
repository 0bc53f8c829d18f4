;;; macroexp.ol --- eager macro expansion of the code `load' reads  -*- lexical-binding: t -*-

;; `load' hands each form it reads to `internal-macroexpand-for-load', so a
;; macro call in loaded code is expanded once, when it is read, rather than
;; every time it is evaluated.  Written with the special forms and primitives
;; alone, and loaded first: everything loaded after it, base.ol's macros
;; included, is expanded.

(defalias 'macroexp--macro-call-p
  #'(lambda (form)
      "Non-nil when FORM is a call of a macro (or of an autoload, which may be one)."
      (if (symbolp (car form))
          (let ((def (indirect-function (car form))))
            (if (consp def)
                (or (eq (car def) 'macro) (eq (car def) 'autoload)))))))

(defalias 'macroexp--expand
  #'(lambda (form)
      "FORM expanded while it is a macro call.
An expansion that signals leaves the call as it is: evaluating it later
signals the same error where the program reaches it."
      (if (and (consp form) (macroexp--macro-call-p form))
          (condition-case nil
              (macroexpand form)
            (error form))
        form)))

(defalias 'macroexp--all-forms
  #'(lambda (forms)
      "The list FORMS with each element fully expanded; an improper tail is kept."
      (let ((out nil))
        (while (consp forms)
          (setq out (cons (macroexp--all (car forms)) out))
          (setq forms (cdr forms)))
        (while out
          (setq forms (cons (car out) forms))
          (setq out (cdr out)))
        forms)))

(defalias 'macroexp--all-lambda
  #'(lambda (lambda-form)
      "LAMBDA-FORM, a (lambda ARGS . BODY) list, with BODY fully expanded."
      (if (consp (cdr lambda-form))
          (cons 'lambda (cons (car (cdr lambda-form)) (macroexp--all-forms (cdr (cdr lambda-form)))))
        lambda-form)))

(defalias 'macroexp--all-bindings
  #'(lambda (bindings)
      "The binding list of `let' or `let*' with each initial value expanded."
      (let ((out nil))
        (while (consp bindings)
          (let ((b (car bindings)))
            (setq out (cons (if (consp b) (cons (car b) (macroexp--all-forms (cdr b))) b) out)))
          (setq bindings (cdr bindings)))
        (while out
          (setq bindings (cons (car out) bindings))
          (setq out (cdr out)))
        bindings)))

(defalias 'macroexp--all-clauses
  #'(lambda (clauses skip)
      "CLAUSES, each a list, with its elements expanded after the first SKIP.
`cond' clauses are all forms (SKIP 0); `condition-case' handlers start
with their conditions (SKIP 1)."
      (let ((out nil))
        (while (consp clauses)
          (let ((c (car clauses)))
            (setq out (cons (if (null (consp c)) c
                              (if (eq skip 0) (macroexp--all-forms c)
                                (cons (car c) (macroexp--all-forms (cdr c)))))
                            out)))
          (setq clauses (cdr clauses)))
        (while out
          (setq clauses (cons (car out) clauses))
          (setq out (cdr out)))
        clauses)))

(defalias 'macroexp--all
  #'(lambda (form)
      "FORM with every macro call in it expanded, walking the special forms
as the evaluator reads them: quoted data is left alone, and the bodies of
lambda lists, the initial values of `let' and `let*', the clauses of `cond'
and the handlers of `condition-case' are forms."
      (setq form (macroexp--expand form))
      (if (null (consp form)) form
        (let ((head (car form)))
          (cond ((eq head 'quote) form)
                ((eq head 'function)
                 (let ((f (car-safe (cdr form))))
                   (if (and (consp f) (eq (car f) 'lambda))
                       (cons 'function (cons (macroexp--all-lambda f) (cdr (cdr form))))
                     form)))
                ((or (eq head 'let) (eq head 'let*))
                 (if (consp (cdr form))
                     (cons head (cons (macroexp--all-bindings (car (cdr form)))
                                      (macroexp--all-forms (cdr (cdr form)))))
                   form))
                ((eq head 'cond) (cons head (macroexp--all-clauses (cdr form) 0)))
                ((eq head 'condition-case)
                 (if (consp (cdr form))
                     (cons head (cons (car (cdr form))
                                      (if (consp (cdr (cdr form)))
                                          (cons (macroexp--all (car (cdr (cdr form))))
                                                (macroexp--all-clauses (cdr (cdr (cdr form))) 1))
                                        (cdr (cdr form)))))
                   form))
                ;; A call of a lambda list: its body and the arguments.
                ((and (consp head) (eq (car head) 'lambda))
                 (cons (macroexp--all-lambda head) (macroexp--all-forms (cdr form))))
                ((consp head) form)
                ;; A function call or another special form: every argument is a form.
                (t (cons head (macroexp--all-forms (cdr form)))))))))

(defalias 'internal-macroexpand-for-load
  #'(lambda (form full-p)
      "Expand FORM for `load': its macro calls throughout when FULL-P is
non-nil, else only FORM itself while it is a macro call (so that `load' can
take a `progn' apart and evaluate its forms one by one)."
      (if full-p (macroexp--all form) (macroexp--expand form))))

;;; macroexp.ol ends here
