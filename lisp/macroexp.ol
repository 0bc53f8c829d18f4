;;; macroexp.ol --- eager macro expansion of the code `load' reads  -*- lexical-binding: t -*-

;; `load' hands each form it reads to `internal-macroexpand-for-load', so a
;; macro call in loaded code is expanded once, when it is read, rather than
;; every time it is evaluated.  Written with the special forms and primitives
;; alone, and loaded first: everything loaded after it, base.ol's macros
;; included, is expanded.

;; Every step is a few evaluations: the walk runs on all code that is loaded.

(defalias 'macroexp--expand
  #'(lambda (form)
      "FORM expanded while it is a macro call.
An expansion that signals leaves the call as it is: evaluating it later
signals the same error where the program reaches it."
      (if (consp form)
          (condition-case nil (macroexpand form) (error form))
        form)))

(defalias 'macroexp--all-forms
  #'(lambda (forms)
      "The list FORMS with each element fully expanded; an improper list is kept as it is."
      (if (proper-list-p forms) (mapcar #'macroexp--all forms) forms)))

(defalias 'macroexp--all-lambda
  #'(lambda (lambda-form)
      "LAMBDA-FORM, a (lambda ARGS . BODY) list, with BODY fully expanded."
      (if (consp (cdr lambda-form))
          (cons 'lambda (cons (car (cdr lambda-form)) (macroexp--all-forms (cdr (cdr lambda-form)))))
        lambda-form)))

(defalias 'macroexp--all-binding
  #'(lambda (binding)
      "A binding of `let' or `let*' with its initial value expanded."
      (if (consp binding) (cons (car binding) (macroexp--all-forms (cdr binding))) binding)))

(defalias 'macroexp--all-handler
  #'(lambda (handler)
      "A `condition-case' handler with its body expanded, not its conditions."
      (if (consp handler) (cons (car handler) (macroexp--all-forms (cdr handler))) handler)))

(defalias 'macroexp--all-clause
  #'(lambda (clause)
      "A `cond' clause, all of whose elements are forms."
      (if (consp clause) (macroexp--all-forms clause) clause)))

(defalias 'macroexp--all-mapped
  #'(lambda (function list)
      "LIST with FUNCTION applied to each element; an improper list is kept as it is."
      (if (proper-list-p list) (mapcar function list) list)))

(defalias 'macroexp--all-special
  #'(lambda (form head)
      "FORM, whose HEAD is a special form that does not evaluate all its arguments."
      (cond ((eq head 'quote) form)
            ((eq head 'function)
             (let ((f (car-safe (cdr form))))
               (if (and (consp f) (eq (car f) 'lambda))
                   (cons 'function (cons (macroexp--all-lambda f) (cdr (cdr form))))
                 form)))
            ((eq head 'cond) (cons head (macroexp--all-mapped #'macroexp--all-clause (cdr form))))
            ((null (consp (cdr form))) form)
            ;; let, let*: the binding list, then the body.
            ((null (eq head 'condition-case))
             (cons head (cons (macroexp--all-mapped #'macroexp--all-binding (car (cdr form)))
                              (macroexp--all-forms (cdr (cdr form))))))
            ;; condition-case VAR BODYFORM HANDLERS...
            ((consp (cdr (cdr form)))
             (cons head (cons (car (cdr form))
                              (cons (macroexp--all (car (cdr (cdr form))))
                                    (macroexp--all-mapped #'macroexp--all-handler (cdr (cdr (cdr form))))))))
            (t form))))

(defalias 'macroexp--all-call
  #'(lambda (form)
      "FORM, a cons that is not a macro call, with its subforms expanded."
      (let ((head (car form)))
        (if (memq head '(quote function cond let let* condition-case))
            (macroexp--all-special form head)
          (if (consp head)
              ;; Only a lambda list can be called.
              (if (eq (car head) 'lambda)
                  (cons (macroexp--all-lambda head) (macroexp--all-forms (cdr form)))
                form)
            ;; A function call or another special form: every argument is a form.
            (cons head (macroexp--all-forms (cdr form))))))))

(defalias 'macroexp--all
  #'(lambda (form)
      "FORM with every macro call in it expanded, walking the special forms
as the evaluator reads them: quoted data is left alone, and the bodies of
lambda lists, the initial values of `let' and `let*', the clauses of `cond'
and the handlers of `condition-case' are forms.  A macro call whose
expansion signals is left as it is, arguments included."
      (if (consp form)
          (if (memq (car-safe (indirect-function (car form))) '(macro autoload))
              (let* ((failed nil)
                     (new (condition-case nil (macroexpand form) (error (setq failed t) form))))
                (if failed form
                  (if (eq new form) (macroexp--all-call form) (macroexp--all new))))
            (macroexp--all-call form))
        form)))

(defalias 'internal-macroexpand-for-load
  #'(lambda (form full-p)
      "Expand FORM for `load': its macro calls throughout when FULL-P is
non-nil, else only FORM itself while it is a macro call (so that `load' can
take a `progn' apart and evaluate its forms one by one)."
      (if full-p
          ;; Code nested too deep for the walk is evaluated as it stands.
          (condition-case nil (macroexp--all form) (error form))
        (macroexp--expand form))))

;;; macroexp.ol ends here
