;;; coding_errors_test.ol --- failed and pending definitions, reading coding-system names  -*- lexical-binding: t -*-

(load (expand-file-name "coding-helpers.ol" harness-fixtures) nil t)

(define-test failed-definitions-register-nothing
  ;; Messages are compared with plain quotes.
  (setq text-quoting-style 'grave)
  (setq sjis-last (condition-case nil (decode-sjis-char #x41) (error 'none)))
  (setq big5-last (condition-case nil (decode-big5-char #x41) (error 'none)))
  (let ((before (cs-registry)))
    (dolist (row '(((ct-bad shift-jis (ascii jisx0201-katakana)) "There should be three or four charsets")
                   ((ct-bad shift-jis (jisx0208 jisx0201-katakana jisx0208)) "Dimension of charset jisx0208 is not one")
                   ((ct-bad shift-jis (ascii jisx0201-katakana ascii)) "Dimension of charset ascii is not two")
                   ((ct-bad big5 (ascii big5 ascii)) "There should be just two charsets")
                   ((ct-bad big5 (big5 big5)) "Dimension of charset big5 is not one")
                   ((ct-bad iso-2022 (unicode) nil nil [ascii nil nil nil] (0 . 1) nil 0) "Can't handle charset `unicode'")
                   ((ct-bad rerid-vomb (unicode)) "Can't handle charset `unicode'")
                   ((ct-bad charset iso-2022) "Invalid charset-list")
                   ((ct-bad utf-16 (unicode) nil nil nil middle) "Invalid endian: middle")
                   ((ct-bad frobnicate (ascii)) "Invalid coding system type: frobnicate")
                   ((ct-bad raw-text nil nil sideways) "Invalid eol-type")
                   ;; The end-of-line check comes before the globals of shift-jis and big5.
                   ((ct-bad shift-jis (ascii jisx0201-katakana jisx0208) nil sideways) "Invalid eol-type")
                   ((ct-bad big5 (ascii big5) nil sideways) "Invalid eol-type")))
      (check (equal (cs-error (lambda () (apply #'cs-define (car row)))) (list 'error (nth 1 row)))))
    (dolist (row '(((ct-bad raw-text (no-such-charset)) wrong-type-argument)
                   ((ct-bad utf-8 (unicode) nil nil (a . b)) coding-system-error)
                   ((ct-bad utf-8 (unicode) nil nil 7) wrong-type-argument)
                   ((ct-bad iso-2022 (ascii) nil nil "vec" (0 . 1) nil 0) wrong-type-argument)
                   ((ct-bad iso-2022 (ascii) nil nil [ascii nil nil] (0 . 1) nil 0) args-out-of-range)
                   ((ct-bad iso-2022 (ascii) nil nil [ascii nil nil nil] 0 nil 0) wrong-type-argument)
                   ((ct-bad iso-2022 (ascii) nil nil [ascii nil nil nil] (0 . 1) ((ascii . 4)) 0) args-out-of-range)
                   ((ct-bad iso-2022 (ascii) nil nil [ascii nil nil nil] (0 . 1) nil -1) wrong-type-argument)
                   ((ct-bad ccl (ascii) nil nil [1] [1] nil) wrong-type-argument)
                   ((ct-bad ccl (ascii) nil nil [1] [1] (256)) args-out-of-range)
                   ((ct-bad ccl (ascii) nil nil [1] [1] ((5 . 3))) args-out-of-range)
                   ((ct-bad ccl (ascii) nil nil [1] [1] (a)) wrong-type-argument)
                   ((ct-bad utf-8 (unicode)) wrong-number-of-arguments)
                   ((ct-bad iso-2022 (ascii) nil nil [ascii nil nil nil]) wrong-number-of-arguments)))
      (check (eq (car (cs-error (lambda () (apply #'cs-define (car row))))) (nth 1 row))))
    (check-error wrong-number-of-arguments (define-coding-system-internal 'a ?a 'raw-text nil nil nil nil nil nil nil nil nil))
    ;; The data is the function and the count given, as a cons: fewer than
    ;; the thirteen common arguments, or fewer than the type needs.
    (dolist (row '(((ct-bad ?a raw-text) . 3)
                   (nil . 0)
                   ((ct-bad ?a utf-8 (unicode) nil nil nil nil nil nil nil nil nil) . 13)))
      (check (equal (condition-case err (apply #'define-coding-system-internal (car row))
                      (wrong-number-of-arguments err))
                    (cons 'wrong-number-of-arguments (cons 'define-coding-system-internal (cdr row))))))
    (check-error wrong-type-argument (define-coding-system-internal "a" ?a 'raw-text nil nil nil nil nil nil nil nil nil nil))
    (check-error wrong-type-argument (define-coding-system-internal 'a 1.5 'raw-text nil nil nil nil nil nil nil nil nil nil))
    (check-error wrong-type-argument (define-coding-system-internal 'a ?a 'raw-text nil nil 3 nil nil nil nil nil nil nil))
    (check-error wrong-type-argument (define-coding-system-internal 'a ?a 'raw-text nil nil nil nil nil nil nil nil 'x nil))
    (check-not (coding-system-p 'ct-bad))
    (setq sjis-last (condition-case nil (decode-sjis-char #x41) (error 'none)))
    (setq big5-last (condition-case nil (decode-big5-char #x41) (error 'none)))
    (check (equal (cs-registry) before))))

(define-test reading-coding-systems
  (let ((calls nil) (answers nil))
    (cs-with-completing-read
     (lambda (&rest args)
       (push (cons (and (boundp 'completion-ignore-case) (symbol-value 'completion-ignore-case)) args) calls)
       (pop answers))
     (lambda ()
       (setq answers (list "" "utf-8"))
       (check (eq (read-non-nil-coding-system "CS: ") 'utf-8))
       (check (= (length calls) 2))
       (check (equal (cdr (car calls)) (list "CS: " coding-system-alist nil t nil 'coding-system-history)))
       (setq calls nil answers (list ""))
       (check-not (read-coding-system "CS: " 'latin-1))
       (check (equal (car calls) (list t "CS: " coding-system-alist nil t nil 'coding-system-history "latin-1")))
       (setq answers (list "big5"))
       (check (eq (read-coding-system "CS: ") 'big5))))))

(define-test pending-definitions
  (put 'ct-lazy 'coding-system-define-form '(cs-define 'ct-lazy 'raw-text nil))
  (check (coding-system-p 'ct-lazy))
  (check (eq (check-coding-system 'ct-lazy) 'ct-lazy))
  (check-not (get 'ct-lazy 'coding-system-define-form))
  (check (eq (coding-system-base 'ct-lazy-dos) 'ct-lazy))
  ;; A form that defines nothing leaves a symbol that is no coding system.
  (put 'ct-lazy-none 'coding-system-define-form '(ignore))
  (check-error coding-system-error (check-coding-system 'ct-lazy-none))
  ;; One that only puts the form back still passes coding-system-p, but has no entry.
  (put 'ct-lazy-again 'coding-system-define-form
       '(put 'ct-lazy-again 'coding-system-define-form '(ignore)))
  (check-error wrong-type-argument (coding-system-base 'ct-lazy-again))
  ;; A form that fails is caught.
  (put 'ct-lazy-error 'coding-system-define-form '(error "boom"))
  (check-error coding-system-error (check-coding-system 'ct-lazy-error))
  (dolist (x '(nil no-conversion undecided-dos))
    (check (coding-system-p x)))
  (dolist (x '(ct-never "utf-8" 3))
    (check-not (coding-system-p x)))
  (check-error coding-system-error (check-coding-system "utf-8")))

;;; coding_errors_test.ol ends here
