;;; lread_test.ol --- loading files, the load path and evaluating buffers  -*- lexical-binding: t -*-

;; The fixtures directory holds small files each made to show one rule of `load';
;; the tests read the copy `harness-fixtures' names.

(defvar lread-test-dir harness-fixtures)
(defvar lread-test-picked nil)
(defvar lread-test-closure nil)
(defvar lread-test-file nil)
(defvar lread-test-depth 0)

(define-test load-search
  ;; .so, .olc, .ol in that order: the compiled file wins over the source.
  (let ((load-path (list lread-test-dir)))
    (setq lread-test-picked nil)
    (check (eq (load "pick" nil t) t))
    (check (eq lread-test-picked 'olc))
    ;; NOSUFFIX: only the bare name, which does not exist.
    (check-not (load "pick" t t t))
    ;; An explicit suffix takes that file.
    (load "pick.ol" nil t)
    (check (eq lread-test-picked 'ol))
    ;; load-prefer-newer takes the newer source.
    (let ((load-prefer-newer t))
      (load "pick" nil t)
      (check (eq lread-test-picked 'ol))))
  (check (equal (get-load-suffixes) '(".so" ".olc" ".ol")))
  (check (equal (locate-file-internal "pick" (list lread-test-dir) '(".ol"))
                (concat lread-test-dir "pick.ol")))
  (check-not (locate-file-internal "pick" (list lread-test-dir) '(".none")))
  ;; A directory is refused unless the predicate says dir-ok.
  (check-not (locate-file-internal "fixtures" (list (file-name-directory (directory-file-name lread-test-dir)))
                                   nil (lambda (_f) t)))
  (check (locate-file-internal "fixtures" (list (file-name-directory (directory-file-name lread-test-dir)))
                               nil (lambda (_f) 'dir-ok))))

(define-test load-errors
  (check (equal (condition-case err (load "lread-no-such-file" nil t) (file-missing err))
                '(file-missing "Cannot open load file" "No such file or directory" "lread-no-such-file")))
  (check-not (load "lread-no-such-file" t t))
  ;; A .olc name without the compiler's header is refused.
  (check (equal (car (cdr (condition-case err (load (concat lread-test-dir "notcompiled.olc") nil t)
                            (error err))))
                (concat "File \u2018" lread-test-dir "notcompiled.olc\u2019 was not compiled in Rerid")))
  (check-error wrong-type-argument (load 'pick)))

(define-test load-recursion
  ;; Four nested loads of one file run; the fifth is refused.
  (setq lread-test-depth 0)
  (let ((err (condition-case e (load (concat lread-test-dir "recurse.ol") nil t) (error e))))
    (check (equal (car (cdr err)) "Recursive load"))
    (check (equal (car (cdr (cdr err))) (concat lread-test-dir "recurse.ol")))
    (check (= lread-test-depth 4))
    ;; The refused name, then the four loads of it in progress.
    (let ((n 0))
      (dolist (f (cdr (cdr err))) (when (equal f (concat lread-test-dir "recurse.ol")) (setq n (1+ n))))
      (check (= n 5))))
  ;; The files in progress are unwound: a new chain again gets four deep.
  (setq lread-test-depth 0)
  (condition-case nil (load (concat lread-test-dir "recurse.ol") nil t) (error nil))
  (check (= lread-test-depth 4)))

(define-test load-lexical-cookie-and-history
  (let ((file (concat lread-test-dir "lexical.ol")))
    (load file nil t)
    (check (= (funcall lread-test-closure) 1))
    (check (equal lread-test-file file))
    (check (eq (lread-test-defined) 'defined))
    (check-not (equal load-file-name file))
    (let ((entry (assoc file load-history)))
      (check entry)
      (check (member '(defun . lread-test-defined) entry)))
    ;; Loading again replaces the entry instead of adding one.
    (load file nil t)
    (let ((n 0))
      (dolist (e load-history) (when (equal (car e) file) (setq n (1+ n))))
      (check (= n 1))))
  (load (concat lread-test-dir "dynamic.ol") nil t)
  (check-not (funcall lread-test-closure)))

(define-test eval-buffer-and-region
  (let ((buf (get-buffer-create " *lread-test*")))
    (set-buffer buf)
    (insert ";; -*- lexical-binding: t -*-\n(setq lread-test-closure (let ((y 7)) (lambda () y)))\n")
    (eval-buffer buf nil "lread-test-buffer")
    (check (= (funcall lread-test-closure) 7))
    (check (assoc "lread-test-buffer" load-history))
    ;; Point is kept.
    (check (= (point) (point-max)))
    (insert "(setq lread-test-picked 'first)\n")
    (let ((mid (point)))
      (insert "(setq lread-test-picked 'second)\n")
      (setq lread-test-picked nil)
      ;; Only the forms that start inside the region run.
      (eval-region (- mid 32) mid)
      (check (eq lread-test-picked 'first))
      (eval-region mid (point-max))
      (check (eq lread-test-picked 'second)))
    ;; The region's end follows text its forms insert before it.
    (erase-buffer)
    (insert "(save-excursion (goto-char (point-min)) (insert \"          \")) (setq lread-test-picked 'moved)")
    (setq lread-test-picked nil)
    (eval-region (point-min) (point-max))
    (check (eq lread-test-picked 'moved))
    (check-error error (eval-buffer "lread no such buffer"))))

;; Old compiled files keep a function's code and constants as the printed text
;; of one cons, decoded and read again while the object is built: Lisp runs
;; there, and a collection with it.
(define-test load-old-style-byte-code
  (let ((had-decoder (fboundp 'decode-coding-string)))
    (unless had-decoder
      ;; Stand-in until the coding module exists; it collects, as any Lisp call may.
      (defalias 'decode-coding-string (lambda (s _coding) (garbage-collect) (concat s))))
    (unwind-protect
        (dotimes (_ 3)
          (setq lread-test-closure nil)
          (load (concat lread-test-dir "old-byte-code.ol") nil t)
          (check (= (funcall lread-test-closure) 42)))
      (unless had-decoder (fmakunbound 'decode-coding-string)))))

;; The descriptors this process has open, listed in /proc/self/fd (the
;; listing's own among them, every time).
(defun lread-test-open-descriptors ()
  (length (directory-files "/proc/self/fd")))

;; With `load-prefer-newer' the search keeps the newest candidate open while it
;; looks at the next one; a signal there (here from a file-name handler on
;; pick.ol, after pick.olc was opened) must not leave it open.
(define-test load-prefer-newer-closes-candidate-on-signal
  (let ((had-matcher (fboundp 'string-match)))
    (unless had-matcher
      ;; Stand-in until the search module exists: matches only the pattern below.
      (defalias 'string-match
        (lambda (_regexp name &rest _)
          (let ((n (length name)))
            (and (> n 8) (equal (substring name (- n 8)) "/pick.ol") (- n 8))))))
    (unwind-protect
        (let ((before (lread-test-open-descriptors)))
          (dotimes (_ 3)
            (let ((file-name-handler-alist
                   (list (cons "/pick\\.ol\\'" (lambda (_op &rest _) (signal 'file-error '("refused"))))))
                  (load-path (list lread-test-dir))
                  (load-prefer-newer t))
              (check (equal (condition-case err (load "pick" nil t) (file-error (cdr err))) '("refused")))))
          (check (= (lread-test-open-descriptors) before)))
      (unless had-matcher (fmakunbound 'string-match)))))

;;; lread_test.ol ends here
