;;; callproc_test.ol --- looking variables up in the Lisp environment  -*- lexical-binding: t -*-

(define-test getenv-internal-with-an-environment-list
  ;; Each row: the list searched, the variable, and the answer.
  (dolist (row '((("FOO=1" "FOO=2") "FOO" "1")
                 (("FOO" "FOO=1") "FOO" t)
                 (("FOO=1" "FOO") "FOO" "1")
                 (("FOOBAR=1" "FOO=2") "FOO" "2")
                 (("FOOBAR=1") "FOO" nil)
                 (("FOO=") "FOO" "")
                 (("A=1" "FOO=a=b") "FOO" "a=b")
                 (("A=1" 5 "FOO=1") "FOO" nil)))
    (check (equal (getenv-internal (nth 1 row) (car row)) (nth 2 row)))))

(define-test getenv-internal-from-process-environment
  (let ((process-environment '("RERID_T1=one" "RERID_T2" "RERID_T2=two" "RERID_T3=x=y")))
    (check (equal (getenv-internal "RERID_T1") "one"))
    ;; A lone name is unset here, not t.
    (check-not (getenv-internal "RERID_T2"))
    (check (equal (getenv-internal "RERID_T3") "x=y"))
    (check-not (getenv-internal "RERID_T"))
    (check-not (getenv-internal "RERID_T4")))
  ;; A string after a non-string element is not part of the environment.
  (let ((process-environment (list "A=1" nil "RERID_T5=5")))
    (check-not (getenv-internal "RERID_T5")))
  ;; DISPLAY falls back on the start-up environment unless the list names it.
  (let ((initial-environment '("DISPLAY=:9"))
        (process-environment '("A=1")))
    (check (equal (getenv-internal "DISPLAY") ":9"))
    (let ((process-environment '("DISPLAY")))
      (check-not (getenv-internal "DISPLAY"))))
  (check-error wrong-type-argument (getenv-internal 'home)))

(define-test start-up-environment
  ;; Filled from the process's own environment, in reverse order, and copied.
  (check (member (concat "HOME=" (getenv-internal "HOME" initial-environment)) process-environment))
  (check (equal initial-environment process-environment))
  (check-not (eq initial-environment process-environment))
  (check (stringp shell-file-name))
  (check (equal (list qtags-program-name vitags-program-name hexcvt-program-name)
                '("qtags" "vitags" "hexcvt"))))

;;; callproc_test.ol ends here
