;;; keymap_lookup_retry_test.ol --- menu-bar name retries, autoloaded keymaps and quits in lookups  -*- lexical-binding: t -*-

(load (concat harness-fixtures "keymap-helpers.ol") nil t)

(define-test lookup-menu-bar-names
  ;; Menu names written with upper case and spaces find the bindings stored
  ;; under lower case and dashes.
  (let* ((lower (intern (string #xef #x6c #x65)))       ; "\u00efle"
         (upper (intern (string #xcf #x6c #x65)))       ; "\u00cfle"
         (spaced (intern (string #xef ?\s #x6d)))       ; "\u00ef m"
         (dashed (intern (string #xef ?- #x6d)))
         (map (list 'keymap (list 'menu-bar 'keymap (cons lower 'found) (cons dashed 'dash)
                                  '(my-menu . mine) '(file . file-menu)))))
    (check (eq (lookup-key map (vector 'menu-bar upper)) 'found))
    (check (eq (lookup-key map (vector 'menu-bar spaced)) 'dash))
    (check (eq (lookup-key map (vector 'menu-bar (intern "my menu"))) 'mine))
    (check-not (lookup-key map (vector 'menu-bar 'absent)))
    ;; Only menu-bar keys are retried.
    (check-not (lookup-key (list 'keymap (cons lower 'found)) (vector upper)))
    (check (eq (lookup-key map (vector 'menu-bar (intern (string-to-multibyte "File")))) 'file-menu))
    ;; A unibyte name is downcased by the case conversion functions.
    (check (eq (lookup-key map (vector 'menu-bar (intern (string-to-unibyte "File")))) 'file-menu))))

(define-test autoloaded-keymaps
  (let ((file (expand-file-name "keymap-autoload" harness-fixtures)))
    (fset 'keymap-test--lazy-map (list 'autoload file nil nil 'keymap))
    ;; keymapp does not load; a lookup through it does.
    (check (keymapp 'keymap-test--lazy-map))
    (check (eq (car (symbol-function 'keymap-test--lazy-map)) 'autoload))
    (check (eq (lookup-key '(keymap (24 . keymap-test--lazy-map)) [24 97]) 'from-file))
    (check (eq (car (symbol-function 'keymap-test--lazy-map)) 'keymap))
    (fmakunbound 'keymap-test--lazy-map))
  ;; An autoload of a function is not a keymap.
  (fset 'keymap-test--lazy-fn '(autoload "nowhere" nil nil nil))
  (check-not (keymapp 'keymap-test--lazy-fn))
  (fmakunbound 'keymap-test--lazy-fn))

(define-test circular-spine-quits
  ;; A circular spine is searched until a quit interrupts it.
  (let ((map (list 'keymap '(98 . b) '(99 . c))))
    (setcdr (nthcdr 2 map) (cdr map))
    (check (eq (catch 'out
                 (let ((timer-count 0))
                   (condition-case nil
                       (let ((quit-flag t)) (lookup-key map [97]) 'not-interrupted)
                     (quit 'interrupted))))
               'interrupted))))

;;; keymap_lookup_retry_test.ol ends here
