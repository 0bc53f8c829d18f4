;;; keymap_active_test.ol --- active keymaps, key bindings, where-is and descriptions  -*- lexical-binding: t -*-

(defvar keymap-active-test--a nil)
(defvar keymap-active-test--b nil)
(defvar keymap-active-test--alist nil)

(defmacro keymap-active-test--with-maps (&rest body)
  "Run BODY in a temporary buffer with the keymap variables bound afresh."
  `(let ((buffer (get-buffer-create " keymap-active"))
         (old (current-buffer)))
     (set-buffer buffer)
     (unwind-protect
         (let ((minor-mode-map-alist nil) (minor-mode-overriding-map-alist nil)
               (emulation-mode-map-alists nil) (overriding-local-map nil)
               (overriding-terminal-local-map nil) (where-is-preferred-modifier nil)
               (keymap-active-test--a t) (keymap-active-test--b t))
           (use-local-map nil)
           ,@body)
       (set-buffer old)
       (kill-buffer buffer))))

(define-test active-maps-in-order
  (keymap-active-test--with-maps
   (let ((local (list 'keymap '(1 . local))) (prop (list 'keymap '(1 . prop)))
         (ma (list 'keymap '(1 . ma))) (mb (list 'keymap '(1 . mb))) (over (list 'keymap '(2 . over)))
         (emu (list 'keymap '(1 . emu))) (term (list 'keymap '(3 . term))) (olm (list 'keymap '(4 . olm))))
     (insert "abcdef")
     (use-local-map local)
     (put-text-property 3 5 'keymap prop)
     (setq minor-mode-map-alist (list (cons 'keymap-active-test--a ma) (cons 'keymap-active-test--b mb)
                                      (cons 'keymap-active-test--void ma) (cons 'keymap-active-test--a 'unbound-fn)))
     (goto-char 1)
     (check (equal (current-active-maps) (list ma mb local (current-global-map))))
     (check (equal (current-minor-mode-maps) (list ma mb)))
     (check (equal (current-active-maps nil 4) (list prop ma mb local (current-global-map))))
     ;; A variable in the overriding alist replaces its entry and comes first;
     ;; emulation alists, given as a symbol, come before both.
     (setq minor-mode-overriding-map-alist (list (cons 'keymap-active-test--b over)))
     (setq keymap-active-test--alist (list (cons 'keymap-active-test--a emu)))
     (setq emulation-mode-map-alists '(keymap-active-test--alist))
     (check (equal (current-minor-mode-maps) (list emu over ma)))
     (setq keymap-active-test--b nil)
     (check (equal (current-minor-mode-maps) (list emu ma)))
     (setq keymap-active-test--b t)
     ;; The overriding maps, obeyed only with OLP.
     (setq overriding-local-map olm)
     (check (equal (current-active-maps t) (list olm (current-global-map))))
     (check (equal (length (current-active-maps)) 5))
     (setq overriding-terminal-local-map term)
     (check (equal (current-active-maps t) (list term emu over ma local (current-global-map))))
     (check (eq (key-binding [3]) 'term))
     (setq overriding-terminal-local-map nil overriding-local-map nil)
     (check (eq (key-binding [1]) 'emu))
     (check (equal (minor-mode-key-binding [1]) '((keymap-active-test--a . emu))))
     (check-error args-out-of-range (current-active-maps nil 100)))))

(define-test active-maps-for-clicks
  (keymap-active-test--with-maps
   (let ((local (list 'keymap '(1 . local))) (prop (list 'keymap '(1 . prop)))
         (sprop (list 'keymap '(1 . string-prop))) (ma (list 'keymap '(5 . ma)))
         (window (selected-window)))
     (insert "abcdef")
     (use-local-map local)
     (put-text-property 3 5 'keymap prop)
     (setq minor-mode-map-alist (list (cons 'keymap-active-test--a ma)))
     (let ((other (window-buffer window)))
       (set-window-buffer window (current-buffer))
       (unwind-protect
           (progn
             ;; A click in the buffer text uses the clicked position.
             (check (equal (current-active-maps nil (list window 4 '(0 . 0) 0 nil 4))
                           (list prop ma local (current-global-map))))
             ;; A click on a mode-line string without properties: only the
             ;; minor-mode maps and the global map.
             (check (equal (current-active-maps nil (list window 'mode-line '(0 . 0) 0 (cons "text" 1) 1))
                           (list ma (current-global-map))))
             ;; A string with its own keymap elsewhere keeps the buffer's local map.
             (check (equal (current-active-maps
                            nil (list window 'left-margin '(0 . 0) 0 (cons (let ((s (copy-sequence "s"))) (put-text-property 0 1 'keymap sprop s) s) 0) 1))
                           (list sprop ma local (current-global-map))))
             ;; key-binding takes the position from a click event.
             (put 'keymap-active-test-click 'event-kind 'mouse-click)
             (define-key prop [keymap-active-test-click] 'clicked)
             (check (eq (key-binding (vector (list 'keymap-active-test-click (list window 4 '(0 . 0) 0 nil 4))))
                        'clicked))
             (check (eq (key-binding (vector 'mode-line
                                             (list 'keymap-active-test-click (list window 4 '(0 . 0) 0 nil 4))))
                        nil))
             (check-not (key-binding (vector (list 'keymap-active-test-click (list window 1 '(0 . 0) 0 nil 1))))))
         (set-window-buffer window other))))))

(define-test many-minor-modes
  (keymap-active-test--with-maps
   (let ((alist nil) (maps nil))
     (dotimes (i 65)
       (let ((var (intern (concat "keymap-active-test--m" (number-to-string i)))) (map (list 'keymap (cons i 'cmd))))
         (set var t)
         (setq alist (cons (cons var map) alist) maps (cons map maps))))
     (setq minor-mode-map-alist alist)
     (check (= (length (current-minor-mode-maps)) 65))
     (check (equal (current-minor-mode-maps) maps)))))

(define-test remapping
  (keymap-active-test--with-maps
   (let ((local (make-sparse-keymap)))
     (use-local-map local)
     (define-key local "a" 'old-cmd)
     (define-key local [remap old-cmd] 'new-cmd)
     (define-key local [remap new-cmd] 'newest-cmd)
     (check (eq (key-binding "a") 'new-cmd))
     (check (eq (key-binding "a" nil t) 'old-cmd))
     (check (eq (command-remapping 'old-cmd) 'new-cmd))
     (check-not (command-remapping "not a symbol"))
     (check-not (command-remapping 'other))
     ;; With KEYMAPS, only they are searched.
     (check-not (command-remapping 'old-cmd nil (list (make-sparse-keymap))))
     (check (eq (command-remapping 'old-cmd nil '(keymap (remap keymap (old-cmd . given)))) 'given))
     (check-not (key-binding []))
     (check-not (key-binding "ab")))))

(define-test accessible-keymaps
  (let* ((ctl-x (list 'keymap '(102 . find)))
         (esc-g (list 'keymap '(103 . goto)))
         (esc (list 'keymap (cons 103 esc-g)))
         (map (list 'keymap (cons 24 ctl-x) (cons 27 esc))))
    (check (equal (accessible-keymaps map) (list (cons [] map) (cons [24] ctl-x) (cons [27] esc) (cons [?\M-g] esc-g))))
    (check (equal (accessible-keymaps map [27]) (list (cons [27] esc) (cons [27 103] esc-g))))
    (check (equal (accessible-keymaps map "\C-x") (list (cons [24] ctl-x))))
    (check-not (accessible-keymaps map [25]))
    ;; A keymap bound inside itself is listed once.
    (setcdr ctl-x (cons (cons 24 ctl-x) (cdr ctl-x)))
    (setcdr esc-g (cons (cons 1 map) (cdr esc-g)))
    (check (= (length (accessible-keymaps map)) 4))
    (check-error wrong-type-argument (accessible-keymaps 'not-a-map))))

(define-test where-is
  (keymap-active-test--with-maps
   (let ((local (make-sparse-keymap)) (global (make-sparse-keymap)))
     (define-key global [f5] 'cmd)
     (define-key global "\C-cg" 'cmd)
     (define-key global "\C-cs" 'cmd)
     (define-key local "\C-cs" 'other)
     (define-key global [remap remapped-cmd] 'cmd)
     (define-key global "\C-cr" 'remapped-cmd)
     (define-key global [menu-bar file open] '(menu-item "Open" cmd))
     (define-key global [menu-bar file] '(keymap (save "Save" . cmd)))
     (let ((maps (list local global)))
       ;; Shadowed keys are left out, remapped ones come after the direct ones.
       (check (equal (where-is-internal 'cmd maps) (list [f5] [3 103] [menu-bar file save] [3 114])))
       (check (equal (where-is-internal 'cmd maps t) [3 103]))
       (check (equal (where-is-internal 'cmd maps 'non-ascii) [f5]))
       (check (equal (where-is-internal 'cmd maps nil nil t) (list [f5] [remap remapped-cmd] [3 103] [menu-bar file save])))
       ;; A command remapped to another one: the other's keys.
       (check (equal (where-is-internal 'remapped-cmd maps) (where-is-internal 'cmd maps)))
       (check (equal (where-is-internal 'remapped-cmd maps nil nil t) (list [3 114])))
       (check (equal (where-is-internal 'other maps) (list [3 115])))
       ;; The advertised key, when still bound.
       (put 'cmd :advertised-binding [f5])
       (check (equal (where-is-internal 'cmd maps t) [f5]))
       (put 'cmd :advertised-binding (list [f6] [3 103]))
       (check (equal (where-is-internal 'cmd maps t) [3 103]))
       (put 'cmd :advertised-binding (list [f6]))
       (check (equal (where-is-internal 'cmd maps t) [3 103]))
       (put 'cmd :advertised-binding nil)
       ;; A preferred modifier.
       (define-key global [?\s-x] 'cmd)
       (let ((where-is-preferred-modifier 'super))
         (check (equal (where-is-internal 'cmd maps t) (vector ?\s-x)))))
     ;; A menu path ending in an item's name.
     (let ((menu (list 'keymap (list 'menu-bar 'keymap (list 'edit 'keymap (cons "Item" 'menu-cmd))))))
       (check (equal (where-is-internal 'menu-cmd (list menu)) (list [menu-bar edit "(any string)"])))
       (check-not (where-is-internal 'menu-cmd (list menu) t)))
     ;; KEYMAP a single keymap: it and the global map.
     (use-global-map global)
     (check (equal (where-is-internal 'other local) (list [3 115]))))))

(define-test key-descriptions
  ;; Each row: KEYS, PREFIX and the description.
  (dolist (row (list '([27 120] nil "M-x") '([27 27] nil "ESC ESC") '([27] nil "ESC")
                     (list (unibyte-string #xf8) nil "M-x") '("4f" [24] "C-x 4 f")
                     '([24 ?4 ?f] nil "C-x 4 f") '([f1 mouse-1] nil "<f1> <mouse-1>")
                     '([27 27 120] nil "ESC M-x") '([27 f1] nil "ESC <f1>") '([] nil "") '(nil nil "")
                     '((24 102) nil "C-x f") (list (vector ?\C-x (ash 1 27)) nil "C-x C-M-@")
                     '([(control x) ?a] nil "C-x a") '("\e" [24] "C-x ESC")))
    (check (equal (key-description (car row) (nth 1 row)) (nth 2 row))))
  (check-error wrong-type-argument (key-description 5))
  (check-error wrong-type-argument (key-description (make-bool-vector 2 t)))
  ;; Each row: a key and its description, then the same without angles.
  (dolist (row (list (list (+ 9 (ash 1 27)) "C-M-i") '(0 "C-@") '(127 "DEL") '(32 "SPC") '(9 "TAB")
                     '(13 "RET") '(27 "ESC") '(1 "C-a") (list (+ 97 (ash 1 26)) "C-a") '(28 "C-\\")
                     (list (+ 97 (ash 1 22) (ash 1 23) (ash 1 24) (ash 1 25) (ash 1 26) (ash 1 27)) "A-C-H-M-S-s-a")
                     (list #x3b1 (string #x3b1)) '(C-M-down-mouse-1 "C-M-<down-mouse-1>" "C-M-down-mouse-1")
                     '(mouse-1 "<mouse-1>") '(C-x "<C-x>") '(M-f1 "M-<f1>") '((97 . 122) "a..z")
                     '("str" "str") '((f1 . 3) "<f1>")))
    (check (equal (single-key-description (car row)) (nth 1 row)))
    (if (nth 2 row) (check (equal (single-key-description (car row) t) (nth 2 row)))))
  (check (equal (condition-case err (single-key-description 1.5) (error (cdr err)))
                '("KEY must be an integer, cons, symbol, or string")))
  ;; Each row: a character and its text description.
  (dolist (row (list '(1 "^A") '(127 "^?") '(0 "^@") '(31 "^_") '(97 "a") (list #x3b1 (string #x3b1))))
    (check (equal (text-char-description (car row)) (nth 1 row))))
  (check-error wrong-type-argument (text-char-description -1)))

(defun keymap-active-test--describe (vector &rest args)
  "The text `describe-vector' (or, with ARGS, `help--describe-vector') inserts for VECTOR."
  (let ((buffer (get-buffer-create " describe")) (old (current-buffer)))
    (set-buffer buffer)
    (delete-region (point-min) (point-max))
    (unwind-protect
        (progn
          (if args
              (apply #'help--describe-vector vector (car args) (lambda (d) (insert (prin1-to-string d t) "\n"))
                     (cdr args))
            (describe-vector vector))
          (buffer-string))
      (set-buffer old)
      (kill-buffer buffer))))

(define-test describing-vectors
  (let ((v (make-vector 128 nil)))
    (dotimes (i 26) (aset v (+ ?a i) 'letter))
    (aset v ?A 'upper)
    (check (equal (keymap-active-test--describe v)
                  (concat "\nA" (make-string 15 ?\s) "upper\na .. z" (make-string 10 ?\s) "letter\n"))))
  (let ((ct (make-char-table 'keymap)))
    (set-char-table-range ct '(?a . ?c) 'abc)
    (set-char-table-range ct '(#x3fff80 . #x3fffff) 'raw)
    (check (string-search "a .. c" (keymap-active-test--describe ct)))
    ;; The raw bytes are a run of their own.
    (check (string-search " .. " (substring (keymap-active-test--describe ct) 8)))
    (set-char-table-range ct nil 'fallback)
    (check (string-search "default" (keymap-active-test--describe ct))))
  ;; Shadowed keys: skipped, or mentioned with the shadowing command.
  (let ((v (make-vector 4 nil)) (shadow (list '(keymap (1 . other) (2 "x" . "macro")))))
    (aset v 1 'mine) (aset v 2 'mine2) (aset v 3 'suppressed)
    (put 'suppressed 'suppress-keymap t)
    (check (equal (keymap-active-test--describe v nil nil shadow nil nil) "\nC-csuppressed\n"))
    (check (equal (keymap-active-test--describe v nil t shadow nil nil) ""))
    (check (equal (keymap-active-test--describe v nil t shadow nil t)
                  "\nC-amine  (currently shadowed by `other')\nC-bmine2  (currently shadowed)\n"))
    (check (equal (keymap-active-test--describe v [24] t nil nil nil) "\nC-x C-amine\nC-x C-bmine2\n"))
    ;; Within ENTIRE-MAP an earlier binding of the key wins.
    (check (equal (keymap-active-test--describe v nil nil nil (list 'keymap '(3 . first) v) nil)
                  "\nC-amine\nC-bmine2\n")))
  (check-error wrong-type-argument (describe-vector '(1 2)))
  (check-error wrong-type-argument (help--describe-vector "s" nil #'ignore nil nil nil nil)))

(defvar keymap-active-test--sections nil)

(define-test describing-buffer-bindings
  (keymap-active-test--with-maps
   (let ((local (list 'keymap '(1 . local))) (ma (list 'keymap '(2 . ma))) (olm (list 'keymap '(3 . olm)))
         (buffer (current-buffer)))
     (use-local-map local)
     (setq major-mode 'keymap-test-mode)
     (setq minor-mode-map-alist (list (cons 'keymap-active-test--a ma)))
     (setq keymap-active-test--sections nil)
     (fset 'help--describe-map-tree
           (lambda (&rest args) (push args keymap-active-test--sections)))
     (unwind-protect
         (progn
           (describe-buffer-bindings buffer)
           (let ((sections (reverse keymap-active-test--sections)))
             (check (equal (mapcar (lambda (s) (nth 4 s)) sections)
                           (list "Key translations" "\f\n`keymap-active-test--a' Minor Mode Bindings"
                                 "\f\n`keymap-test-mode' Major Mode Bindings" "\f\nGlobal Bindings"
                                 "\f\nFunction key map translations" "\f\nInput decoding map translations")))
             (check (equal (mapcar #'length sections) '(10 10 10 10 10 10)))
             (check (equal (mapcar (lambda (s) (nth 5 s)) sections) '(t t t t t t)))
             ;; Each map is shadowed by the ones described before it.
             (check (equal (nth 2 (nth 3 sections)) (list local ma)))
             (check (equal (nth 2 (nth 1 sections)) nil))
             (check (eq (nth 9 (nth 3 sections)) buffer)))
           (setq keymap-active-test--sections nil)
           (let ((overriding-local-map olm))
             (describe-buffer-bindings buffer nil t))
           (let ((sections (reverse keymap-active-test--sections)))
             (check (equal (mapcar (lambda (s) (nth 4 s)) sections)
                           (list "Key translations" "\f\nOverriding Bindings" "\f\nGlobal Bindings"
                                 "\f\nFunction key map translations" "\f\nInput decoding map translations")))
             (check (equal (nth 2 (nth 2 sections)) (list olm)))
             (check-not (nth 5 (nth 1 sections)))))
       (fmakunbound 'help--describe-map-tree))
     (check-error wrong-type-argument (describe-buffer-bindings 'no-buffer)))))

(define-test keyboard-translations-listed
  (keymap-active-test--with-maps
   (let ((keyboard-translate-table (string 0 2 2 3)))
     (fset 'help--describe-map-tree (lambda (&rest _) nil))
     (unwind-protect
         (let ((buffer (current-buffer)))
           (describe-buffer-bindings buffer [1])
           (check (equal (buffer-string)
                         (concat "Keyboard translations:\n\nYou type        Translation\n"
                                 "--------        -----------\nC-a" (make-string 13 ?\s) "C-b\n\n")))
           (delete-region (point-min) (point-max))
           (describe-buffer-bindings buffer)
           (check (equal (buffer-string) "")))
       (fmakunbound 'help--describe-map-tree)))))

;;; keymap_active_test.ol ends here
