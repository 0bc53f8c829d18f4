;;; coding_test.ol --- defining coding systems, aliases, properties, priorities, terminals  -*- lexical-binding: t -*-

(defun cs-define (name type charsets &rest more)
  "Define NAME of TYPE over CHARSETS; MORE: (PLIST EOL-TYPE . TYPE-ARGS), by default nil."
  (apply #'define-coding-system-internal name ?x type charsets nil nil nil nil nil nil nil
         (car more) (car (cdr more)) (cdr (cdr more))))

(defun cs-error (thunk)
  "The error THUNK signals, or nil."
  (condition-case err (progn (funcall thunk) nil) (error err)))

(defun cs-registry ()
  "What a failed definition must leave as it was."
  (list (copy-sequence coding-system-list) (copy-sequence coding-system-alist) sjis-last big5-last))

(defun cs-category (cs)
  (plist-get (coding-system-plist cs) :category))

(defvar sjis-last nil)
(defvar big5-last nil)

(define-test subsidiaries-and-eol-types
  (cs-define 'ct-foo 'raw-text nil)
  (check (equal (list (nth 0 coding-system-list) (nth 1 coding-system-list) (nth 2 coding-system-list)
                      (nth 3 coding-system-list))
                '(ct-foo ct-foo-mac ct-foo-dos ct-foo-unix)))
  (check (equal (coding-system-eol-type 'ct-foo) [ct-foo-unix ct-foo-dos ct-foo-mac]))
  ;; A fresh vector each time: changing one does not reach the registry.
  (aset (coding-system-eol-type 'ct-foo) 0 'changed)
  (check (eq (aref (coding-system-eol-type 'ct-foo) 0) 'ct-foo-unix))
  (dolist (row '((ct-foo-unix 0) (ct-foo-dos 1) (ct-foo-mac 2) (no-conversion 0) (nil 0) (ct-undefined nil)))
    (check (equal (coding-system-eol-type (car row)) (nth 1 row))))
  (put 'ct-pending 'coding-system-define-form '(ignore))
  (check-not (coding-system-eol-type 'ct-pending))
  (check (equal (coding-system-aliases 'ct-foo-dos) '(ct-foo-dos)))
  (check (eq (coding-system-base 'ct-foo-mac) 'ct-foo))
  (check (eq (coding-system-base nil) 'no-conversion))
  (check (assoc "ct-foo-dos" coding-system-alist))
  ;; A decided end-of-line type makes no variants.
  (cs-define 'ct-dos-only 'raw-text nil nil 'dos)
  (check (equal (coding-system-eol-type 'ct-dos-only) 1))
  (check-not (coding-system-p 'ct-dos-only-unix)))

(define-test aliases
  (cs-define 'ct-base 'raw-text nil)
  (define-coding-system-alias 'ct-alias 'ct-base)
  (check (equal (coding-system-aliases 'ct-base) '(ct-base ct-alias)))
  (check (equal (coding-system-aliases 'ct-base-dos) '(ct-base-dos ct-alias-dos)))
  (check (equal (coding-system-eol-type 'ct-alias) [ct-base-unix ct-base-dos ct-base-mac]))
  (check (eq (coding-system-base 'ct-alias-mac) 'ct-base))
  ;; Properties live in the shared attributes.
  (coding-system-put 'ct-alias :ct-prop 7)
  (check (eq (plist-get (coding-system-plist 'ct-base-unix) :ct-prop) 7))
  (check-error wrong-type-argument (define-coding-system-alias "str" 'ct-base))
  (check-error coding-system-error (define-coding-system-alias 'ct-alias2 'ct-no-such))
  (check (equal (coding-system-aliases 'binary) '(no-conversion binary))))

(define-test categories-by-type-and-flags
  (dolist (row '((ct-u16-le-nosig utf-16 (nil little) coding-category-utf-16-le-nosig)
                 (ct-u16-le-sig utf-16 (t little) coding-category-utf-16-le)
                 (ct-u16-be-nosig utf-16 (nil nil) coding-category-utf-16-be-nosig)
                 (ct-u16-be-sig utf-16 (t big) coding-category-utf-16-be)
                 (ct-u16-auto utf-16 ((utf-16le . utf-16be) big) coding-category-utf-16-auto)
                 (ct-u8 utf-8 (nil) coding-category-utf-8)
                 (ct-u8-sig utf-8 (t) coding-category-utf-8-sig)
                 (ct-u8-auto utf-8 ((utf-8-with-signature . utf-8)) coding-category-utf-8-auto)
                 (ct-raw raw-text nil coding-category-raw-text)
                 (ct-und undecided (0 0 nil) coding-category-undecided)))
    (apply #'cs-define (car row) (nth 1 row) '(unicode) nil nil (nth 2 row))
    (check (eq (cs-category (car row)) (nth 3 row))))
  ;; ISO-2022: seven bits, shifts, the full list and G1's dimension decide.
  (dolist (row '((ct-i7 (ascii) [ascii nil nil nil] #x08 coding-category-iso-7-tight)
                 (ct-i7-full iso-2022 [ascii nil nil nil] #x08 coding-category-iso-7)
                 (ct-i7-else (ascii) [ascii nil nil nil] #x18 coding-category-iso-7-else)
                 (ct-i7-ss (ascii) [ascii nil nil nil] #x28 coding-category-iso-7-else)
                 (ct-i8-1 (ascii iso-8859-2-right) [ascii iso-8859-2-right nil nil] 0 coding-category-iso-8-1)
                 (ct-i8-2 (ascii jisx0208) [ascii jisx0208 nil nil] 0 coding-category-iso-8-2)
                 (ct-i8-lock (ascii jisx0208) [ascii jisx0208 nil nil] #x10 coding-category-iso-8-else)
                 (ct-i8-nog1 (ascii) [ascii nil nil nil] 0 coding-category-iso-8-else)
                 ;; The full list gives iso-8-else whatever G1 holds.
                 (ct-i8-full iso-2022 [ascii iso-8859-2-right nil nil] 0 coding-category-iso-8-else)))
    (cs-define (car row) 'iso-2022 (nth 1 row) nil nil (nth 2 row) '(0 . 1) nil (nth 3 row))
    (check (eq (cs-category (car row)) (nth 4 row))))
  ;; Only the two EUC-like categories stay ASCII-compatible.
  (check (plist-get (coding-system-plist 'ct-i8-1) :ascii-compatible-p))
  (check-not (plist-get (coding-system-plist 'ct-i7) :ascii-compatible-p))
  (cs-define 'ct-sj 'shift-jis '(ascii jisx0201-katakana jisx0208))
  (check (eq (cs-category 'ct-sj) 'coding-category-sjis))
  (cs-define 'ct-b5 'big5 '(ascii big5))
  (check (eq (cs-category 'ct-b5) 'coding-category-big5))
  (cs-define 'ct-cs 'charset '(iso-8859-2))
  (check (eq (cs-category 'ct-cs) 'coding-category-charset))
  (check (plist-get (coding-system-plist 'ct-cs) :ascii-compatible-p))
  (cs-define 'ct-vomb 'rerid-vomb 'rerid-vomb)
  (check (eq (cs-category 'ct-vomb) 'coding-category-rerid-vomb)))

(define-test first-definition-of-a-category-wins
  ;; The world's utf-16le represents its category; a newer one does not replace it.
  (check (memq 'utf-16le (coding-system-priority-list)))
  (cs-define 'ct-le-2 'utf-16 '(unicode) nil nil nil 'little)
  (check-not (memq 'ct-le-2 (coding-system-priority-list)))
  ;; Redefining the representative itself keeps it.
  (cs-define 'utf-16le 'utf-16 '(unicode) '(:ct-again t) nil nil 'little)
  (check (memq 'utf-16le (coding-system-priority-list)))
  ;; set-coding-system-priority moves it; the second of one category is passed over.
  (let ((order (coding-system-priority-list))
        (categories coding-category-list))
    (unwind-protect
        (progn
          (set-coding-system-priority 'ct-le-2 'utf-16le 'big5)
          (check (equal (list (nth 0 coding-category-list) (nth 1 coding-category-list))
                        '(coding-category-utf-16-le-nosig coding-category-big5)))
          (check (eq (coding-system-priority-list t) 'ct-le-2))
          (check (eq coding-category-utf-16-le-nosig 'ct-le-2))
          (check (= (length coding-category-list) 21))
          (check (equal (nthcdr 2 coding-category-list)
                        (delq 'coding-category-utf-16-le-nosig
                              (delq 'coding-category-big5 (copy-sequence categories)))))
          (check-error coding-system-error (set-coding-system-priority 'ct-no-such)))
      (apply #'set-coding-system-priority order))))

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
    (check-error wrong-type-argument (define-coding-system-internal "a" ?a 'raw-text nil nil nil nil nil nil nil nil nil nil))
    (check-error wrong-type-argument (define-coding-system-internal 'a 1.5 'raw-text nil nil nil nil nil nil nil nil nil nil))
    (check-error wrong-type-argument (define-coding-system-internal 'a ?a 'raw-text nil nil 3 nil nil nil nil nil nil nil))
    (check-error wrong-type-argument (define-coding-system-internal 'a ?a 'raw-text nil nil nil nil nil nil nil nil 'x nil))
    (check-not (coding-system-p 'ct-bad))
    (setq sjis-last (condition-case nil (decode-sjis-char #x41) (error 'none)))
    (setq big5-last (condition-case nil (decode-big5-char #x41) (error 'none)))
    (check (equal (cs-registry) before))))

(define-test properties
  (cs-define 'ct-props 'raw-text nil '(:ct-own 1))
  (check (equal (coding-system-plist 'ct-props)
                '(:ascii-compatible-p t :category coding-category-raw-text :ct-own 1)))
  ;; A nil default character is the space.
  (dolist (row '((:default-char nil 32) (:default-char ?z ?z) (:mnemonic "Qx" "Qx") (:mnemonic ?m ?m)
                 (:post-read-conversion ct-fn ct-fn) (:ascii-compatible-p nil nil) (:ct-other (1 2) (1 2))))
    (check (equal (coding-system-put 'ct-props (car row) (nth 1 row)) (nth 2 row)))
    (check (equal (plist-get (coding-system-plist 'ct-props) (car row)) (nth 2 row))))
  (check-error wrong-type-argument (coding-system-put 'ct-props :default-char "a"))
  (check-error wrong-type-argument (coding-system-put 'ct-props :pre-write-conversion "f"))
  (check-error wrong-type-argument (coding-system-put 'ct-props :encode-translation-table 3))
  (check-error coding-system-error (coding-system-put 'ct-none :x 1)))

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

(define-test reading-coding-systems
  (let ((calls nil) (answers nil))
    (cl-letf-completing-read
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

(defun cl-letf-completing-read (fn body)
  "Run BODY with `completing-read' defined as FN."
  (let ((old (and (fboundp 'completing-read) (symbol-function 'completing-read))))
    (unwind-protect (progn (fset 'completing-read fn) (funcall body))
      (fset 'completing-read old))))

(define-test terminal-and-keyboard
  (check-error wrong-type-argument (set-terminal-coding-system-internal "utf-8"))
  (check-error wrong-type-argument (set-keyboard-coding-system-internal 3))
  (check-error wrong-type-argument (set-safe-terminal-coding-system-internal 3))
  (check-error wrong-type-argument (terminal-coding-system 'not-a-terminal))
  (check-error coding-system-error (set-terminal-coding-system-internal 'ct-none))
  (set-terminal-coding-system-internal 'undecided)
  (check-not (terminal-coding-system))
  (set-terminal-coding-system-internal 'utf-8-unix)
  (check (eq (terminal-coding-system) 'utf-8-unix))
  (set-terminal-coding-system-internal nil)
  (check-not (terminal-coding-system))
  (set-keyboard-coding-system-internal nil)
  (check (eq (keyboard-coding-system) 'no-conversion))
  (set-keyboard-coding-system-internal 'latin-1)
  (check (eq (keyboard-coding-system) 'latin-1))
  (check-not (set-safe-terminal-coding-system-internal 'us-ascii)))

(define-test char-charset-by-coding-system
  (dolist (row '((?a utf-8 unicode) (?a us-ascii ascii) (#xE9 iso-latin-1 iso-8859-1) (#xE9 us-ascii nil) (#x3042 utf-8 unicode)
                 (#x3042 euc-jp jisx0208) (#x3042 latin-1 nil)))
    (check (eq (char-charset (car row) (nth 1 row)) (nth 2 row))))
  (check-error coding-system-error (char-charset ?a 'ct-none)))

;;; coding_test.ol ends here
