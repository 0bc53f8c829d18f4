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

;; The descriptors this process has open, counted in /proc/self/fd.
(defun lread-test-open-descriptors ()
  (let ((n 0) (fd 0))
    (while (< fd 1024)
      (if (file-exists-p (concat "/proc/self/fd/" (number-to-string fd))) (setq n (1+ n)))
      (setq fd (1+ fd)))
    n))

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

;;; The reader's syntax.  Each row is TEXT and a form that builds, without
;;; reading that syntax, what reading TEXT must give: an object, or
;;; (error . DATA) when reading signals.

(defun lread-test-read (text)
  "The object read from TEXT, or (error . DATA) when reading signals."
  (condition-case err (car (read-from-string text)) (error (cons 'error err))))

(defun lread-test-check-rows (rows)
  (dolist (row rows)
    (check (equal (list (car row) (lread-test-read (car row))) (list (car row) (eval (car (cdr row)) t))))))

(define-test read-lists-dots-and-quotes
  (lread-test-check-rows
   '(("(a . b)" (cons 'a 'b))
     ("(a b . c)" (cons 'a (cons 'b 'c)))
     ("(a . b c)" (list 'error 'invalid-read-syntax "expected )"))
     ("(a . ;c\n b)" (cons 'a 'b))
     ("(a . b ;c\n )" (cons 'a 'b))
     ("(. a)" (list 'error 'invalid-read-syntax "."))
     ("[a . b]" (list 'error 'invalid-read-syntax "."))
     (". a" (list 'error 'invalid-read-syntax "."))
     ("(a .b)" (list 'a (intern ".b")))
     ("(a . )" (list 'error 'invalid-read-syntax ")"))
     ("(a ." (list 'error 'end-of-file))
     ("()" nil)
     ("(a (b (c)) [d])" (list 'a (list 'b (list 'c)) (vector 'd)))
     (")" (list 'error 'invalid-read-syntax ")"))
     ("]" (list 'error 'invalid-read-syntax "]"))
     ("(a]" (list 'error 'invalid-read-syntax "]"))
     ("[a)" (list 'error 'invalid-read-syntax ")"))
     ("(a" (list 'error 'end-of-file))
     ("" (list 'error 'end-of-file))
     ("  ; only a comment" (list 'error 'end-of-file))
     ("'a" (list 'quote 'a))
     ("#'f" (list 'function 'f))
     ("`(a ,b ,@c)" (list (intern "`") (list 'a (list (intern ",") 'b) (list (intern ",@") 'c))))
     ("(a ,)" (list 'error 'invalid-read-syntax ")"))
     ("'" (list 'error 'end-of-file))
     (";; comment\n  x" 'x)
     ("#!/bin/shebang\n42" 42)
     ;; A no-break space separates like a space.
     ("\u00a0x" 'x)
     ("a\u00a0" 'a))))

(define-test read-radix-integers
  (lread-test-check-rows
   '(("#x-1f" -31)
     ("#X1F" 31)
     ("#b101" 5)
     ("#o777" 511)
     ("#3r12" 5)
     ("#24r1k" 44)
     ("#36rZZ" 1295)
     ("#x0000ff" 255)
     ("#x+10" 16)
     ("#x1fffffffffffffffffff" (1- (expt 2 77)))
     ("#b102" (list 'error 'invalid-read-syntax "integer, radix 2"))
     ("#x " (list 'error 'invalid-read-syntax "integer, radix 16"))
     ("#x-" (list 'error 'invalid-read-syntax "integer, radix 16"))
     ("#37r1" (list 'error 'invalid-read-syntax "integer, radix 37"))
     ("#0r0" (list 'error 'invalid-read-syntax "integer, radix 0"))
     ("#1r00" 0)
     ("(#x10 . #o10)" (cons 16 8))
     ("#99999999999999999999999r1" (list 'error 'invalid-read-syntax "#9999999999999999999")))))

(define-test read-character-literals
  ;; The modifier bits: control, meta, shift, super, hyper, alt.
  (let ((rows '(("?a" 97) ("?\\C-a" 1) ("?\\^a" 1) ("?\\^?" 127) ("?\\C-%" (+ 37 c)) ("?\\M-a" (+ 97 m))
                ("? " 32) ("?\t" 9) ("?\\x80" 128) ("?\\200" 128) ("?\\N{U+41}" 65) ("?\\s-a" (+ 97 s))
                ("?\\s" 32) ("?\\S-a" (+ 97 sh)) ("?\\H-a" (+ 97 h)) ("?\\A-a" (+ 97 a))
                ("?\\M-\\C-a" (+ 1 m)) ("?\\C-\\M-a" (+ 1 m)) ("?\\C-\\C-a" (+ 1 c)) ("?\\^\\^@" c)
                ("?\\n" 10) ("?\\e" 27) ("?\\d" 127) ("?\\u00e9" 233) ("?\\U0001F600" 128512)
                ("?\\x3fffff" 255) ("?\\x8000041" (+ 65 m)) ("?\\777" 511) ("?\u00e9" 233)
                ("?(" 40) ("?a)" 97) ("?\\(" 40)
                ("?ab" (list 'error 'invalid-read-syntax "?"))
                ("?" (list 'error 'end-of-file))
                ("?\\" (list 'error 'end-of-file))
                ("?\\C-" (list 'error 'end-of-file))
                ("?\\\n" (list 'error 'error "Invalid escape char syntax: \\<newline>"))
                ("?\\x" (list 'error 'error "Invalid escape char syntax: \\x not followed by hex digit"))
                ("?\\x10000000" (list 'error 'error "Hex character out of range: \\x10000000..."))
                ("?\\Mx" (list 'error 'error "Invalid escape char syntax: \\M not followed by -"))
                ("?\\Cx" (list 'error 'error "Invalid escape char syntax: \\C not followed by -"))
                ("?\\u12" (list 'error 'error "Malformed Unicode escape: \\u12"))
                ("?\\u12x4" (list 'error 'error "Non-hex character used for Unicode escape: x (120)"))
                ("?\\U00110000" (list 'error 'error "Non-Unicode character: 0x110000"))))
        (c (expt 2 26)) (m (expt 2 27)) (sh (expt 2 25)) (s (expt 2 23)) (h (expt 2 24)) (a (expt 2 22)))
    (dolist (row rows)
      (check (equal (list (car row) (lread-test-read (car row)))
                    (list (car row) (eval (car (cdr row)) (list (cons 'c c) (cons 'm m) (cons 'sh sh)
                                                                (cons 's s) (cons 'h h) (cons 'a a)))))))))

;;; lread_test.ol ends here
