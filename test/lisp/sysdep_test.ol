;;; sysdep_test.ol --- the system's memory figures  -*- lexical-binding: t -*-

(define-test memory-info
  ;; The local system gives no figures; a handler of default-directory does.
  (check-not (memory-info))
  (let ((default-directory nil))
    (check-not (memory-info)))
  ;; Stand-in until the regular-expression module exists: matches "\\`PREFIX".
  (fset 'string-match
        (lambda (regexp string &rest _)
          (let ((prefix (substring regexp 2)))
            (and (>= (length string) (length prefix))
                 (equal (substring string 0 (length prefix)) prefix)
                 0))))
  (let ((file-name-handler-alist
         (list (cons "\\`/remote:" (lambda (op &rest args) (list 'figures op args)))))
        (default-directory "/remote:/home/"))
    (check (equal (memory-info) '(figures memory-info nil))))
  (let ((file-name-handler-alist
         (list (cons "\\`/remote:" (lambda (&rest _) (error "Unreachable")))))
        (default-directory "/local/"))
    (check-not (memory-info)))
  (fmakunbound 'string-match))

;;; sysdep_test.ol ends here
