;;; coding_category_test.ol --- categories of definitions, priorities, terminals, charsets by coding system  -*- lexical-binding: t -*-

(load (expand-file-name "coding-helpers.ol" harness-fixtures) nil t)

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

;;; coding_category_test.ol ends here
