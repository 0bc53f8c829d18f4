;;; coding_query_test.ol --- which coding systems encode a text, and where they fail  -*- lexical-binding: t -*-

(load (expand-file-name "coding-helpers.ol" harness-fixtures) nil t)

(define-test find-coding-systems
  (check (eq (find-coding-systems-region-internal "plain ascii" nil) t))
  (check (eq (find-coding-systems-region-internal (string-to-unibyte "\351") nil) t))
  (let ((found (find-coding-systems-region-internal (string ?c ?a ?f #xE9) nil)))
    (dolist (cs '(iso-latin-1 utf-8 utf-16 euc-jp))
      (check (memq cs found)))
    (dolist (cs '(us-ascii iso-2022-jp utf-8-unix iso-8859-1 latin-1))
      (check-not (memq cs found)))
    (check (equal (nthcdr (- (length found) 2) found) '(raw-text no-conversion))))
  ;; Only raw-text and no-conversion carry a character beyond Unicode.
  (check (equal (find-coding-systems-region-internal (string #x3FFF00) nil '(utf-8-rerid))
                '(raw-text no-conversion)))
  ;; A buffer region, with the gap inside it, answers as the string does.
  (cq-with-buffer
    (insert (string ?c ?a ?f #xE9) " ok")
    (goto-char 3)
    (insert "x")
    (check (equal (find-coding-systems-region-internal 1 (point-max) '(utf-8))
                  (find-coding-systems-region-internal (string ?c ?x ?a ?f #xE9 ?\s ?o ?k) nil '(utf-8))))
    (check (eq (find-coding-systems-region-internal 1 3 nil) t))
    (check-error args-out-of-range (find-coding-systems-region-internal 0 3 nil))
    (check-error args-out-of-range (find-coding-systems-region-internal 3 2 nil))))

(define-test check-coding-systems
  (check-not (check-coding-systems-region "abc" nil '(us-ascii)))
  (check-not (check-coding-systems-region (string #xE9 #x3042) nil '(utf-8)))
  (check (equal (check-coding-systems-region (string ?a #xE9 ?b #x3042) nil '(utf-8 iso-latin-1 us-ascii))
                '((iso-latin-1 3) (us-ascii 1 3))))
  (cq-with-buffer
    (insert "xx a" #xE9 "b" #x3042)
    (check (equal (check-coding-systems-region 3 (point-max) '(iso-latin-1 us-ascii))
                  '((iso-latin-1 7) (us-ascii 5 7)))))
  (put 'cq-pending 'coding-system-define-form '(ignore))
  (check-error coding-system-error (check-coding-systems-region (string #xE9) nil '(cq-pending)))
  (check (get 'cq-pending 'coding-system-define-form)))

;;; coding_query_test.ol ends here
