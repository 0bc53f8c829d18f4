;;; callint_test.ol --- reading a command's arguments from its interactive spec  -*- lexical-binding: t -*-

(load (concat harness-fixtures "editing-helpers.ol") nil t)
(load (concat harness-fixtures "callint-helpers.ol") nil t)
;; The messages as they stand, with straight quotes.
(setq text-quoting-style 'grave)

(defvar callint-test-map
  (let ((map (make-sparse-keymap)))
    (define-key map "a" 'ignore)
    (define-key map [down-mouse-1] 'ignore)
    map)
  "Bindings for the key sequences the rows read: a key and a down-event.")

(defun callint-test-row (row)
  "ROW: (SETUP SPEC PREFIX RECORD KEYS EXPECTED), run in a buffer holding
\"hello world\" once SETUP has run there."
  (let ((inhibit-mouse-event-check inhibit-mouse-event-check)
        (transient-mark-mode transient-mark-mode)
        (mark-even-if-inactive mark-even-if-inactive)
        (inhibit-read-only inhibit-read-only)
        (unread-command-events nil)
        (overriding-local-map nil))
    (editing-test-in-buffer "hello world" 1
                            (lambda ()
                              (eval (car row) t)
                              (callint-test-call (nth 1 row) (nth 2 row) (nth 3 row) (nth 4 row))))))

(define-test letters-without-reading
  ;; Each row: setup, spec, prefix, record flag, keys, then (ARGUMENTS-OR-ERROR HISTORY-ENTRY).
  (editing-test-rows
   #'callint-test-row
   '((nil "p" nil nil nil ((1) none))
     (nil "p" (4) nil nil ((4) none))
     (nil "p" - nil nil ((-1) none))
     (nil "p" 7 nil nil ((7) none))
     (nil "p" (4) t nil ((4) (callint-test-cmd 4)))
     (nil "P" nil nil nil ((nil) none))
     (nil "P" (16) nil nil (((16)) none))
     (nil "P" (16) t nil (((16)) (callint-test-cmd '(16))))
     (nil "P" - t nil ((-) (callint-test-cmd '-)))
     (nil "N" (16) nil nil ((16) none))
     (nil "N" - nil nil ((-1) none))
     (nil "i" (4) t nil ((nil) (callint-test-cmd nil)))
     (nil "Z" nil t nil ((nil) (callint-test-cmd nil)))
     (nil "p\nP\ni" 3 nil nil ((3 3 nil) none))
     (nil "p\n" nil nil nil ((1) none))     ; a trailing newline starts no line
     (nil "" nil t nil (nil (callint-test-cmd)))
     (nil "-p" nil nil nil ((1) none))
     (nil "*p" nil nil nil ((1) none))      ; the buffer is writable
     (nil "pCount+: " nil nil nil ((1) none)) ; a `+' in a prompt is only text
     ;; `c' reads a character event, and counts as read from the user.
     ((setq unread-command-events '(?x)) "cKey: " nil nil nil ((120) (callint-test-cmd 120)))
     ((setq unread-command-events '(f1)) "cKey: " nil t nil ((error "Non-character input-event") none))
     ;; `k' and `K' read a key sequence, `K' leaving its last key as typed
     ;; (with "A" unbound in the global map, which binds it by default).
     ((progn (define-key global-map "A" nil)
             (setq overriding-local-map callint-test-map unread-command-events '(?A)))
      "kKey: " nil nil nil
      (("a") (callint-test-cmd "a")))
     ((setq overriding-local-map callint-test-map unread-command-events '(?A)) "KKey: " nil nil nil
      (([65]) (callint-test-cmd [65])))
     ;; A down-event read by `k' has its up-event read at once, for `U'.
     ((setq overriding-local-map callint-test-map unread-command-events '((down-mouse-1 (x)) (mouse-1 (y)) ?z))
      "kClick: \nU" nil nil nil
      (([(down-mouse-1 (x))] [(mouse-1 (y))]) (callint-test-cmd [(down-mouse-1 (x))] [(mouse-1 (y))])))
     ((setq overriding-local-map callint-test-map unread-command-events '(?a)) "kKey: \nU" nil nil nil
      (("a" nil) (callint-test-cmd "a" nil)))
     (nil "U" nil nil nil ((nil) (callint-test-cmd nil)))
     ;; Without KEYS, `e' takes the events of the current command's keys.
     ((progn (setq unread-command-events '((mouse-1 (w)))) (read-key-sequence-vector nil)) "e" nil nil nil
      (((mouse-1 (w))) none))
     ;; Point, mark and region become numbers, recorded as the forms that recompute them.
     ((goto-char 3) "d" nil t nil ((3) (callint-test-cmd (point))))
     ((set-marker (mark-marker) 7) "m" nil t nil ((7) (callint-test-cmd (mark))))
     ((progn (goto-char 9) (set-marker (mark-marker) 2)) "r" nil t nil
      ((2 9) (callint-test-cmd (region-beginning) (region-end))))
     ((progn (goto-char 2) (set-marker (mark-marker) 9)) "r" nil nil nil ((2 9) none))
     ((progn (goto-char 4) (set-marker (mark-marker) 4)) "r" nil nil nil ((4 4) none))
     ((progn (goto-char 4) (set-marker (mark-marker) 8)) "d\nr\np" (4) t nil
      ((4 4 8 4) (callint-test-cmd (point) (region-beginning) (region-end) 4)))
     ;; The mark must be set in this buffer, and active when transient-mark-mode asks.
     (nil "m" nil nil nil ((error "The mark is not set now") none))
     (nil "r" nil t nil ((error "The mark is not set now, so there is no region") none))
     ((set-marker (mark-marker) 3 (get-buffer-create "*callint-other*")) "m" nil nil nil
      ((error "The mark is not set now") none))
     ((progn (set-marker (mark-marker) 5) (setq transient-mark-mode t mark-even-if-inactive nil)) "m" nil nil nil
      ((mark-inactive) none))
     ((progn (set-marker (mark-marker) 5) (setq transient-mark-mode t mark-even-if-inactive nil)) "r" nil nil nil
      ((mark-inactive) none))
     ((progn (set-marker (mark-marker) 5) (setq transient-mark-mode t mark-even-if-inactive nil mark-active t))
      "m" nil nil nil ((5) none))
     ((progn (set-marker (mark-marker) 5) (setq transient-mark-mode t)) "r" nil nil nil ((1 5) none))
     ((progn (set-marker (mark-marker) 5) (setq mark-even-if-inactive nil)) "m" nil nil nil ((5) none))
     ;; `e' takes the events with parameters in turn, or every event when told to.
     (nil "e" nil t [a (mouse-1 (w)) b] (((mouse-1 (w))) (callint-test-cmd '(mouse-1 (w)))))
     (nil "e\np\ne" nil nil [(down-mouse-1 x) a (mouse-1 y)] (((down-mouse-1 x) 1 (mouse-1 y)) none))
     ((setq inhibit-mouse-event-check t) "e\ne" nil nil [a (mouse-1 y)] ((a (mouse-1 y)) none))
     (nil "e" nil nil [a b] ((error "callint-test-cmd must be bound to an event with parameters") none))
     (nil "e\ne" nil nil [(mouse-1 y)]
      ((error "callint-test-cmd must be bound to an event with parameters") none))
     (nil "e" nil nil "ab" ((wrong-type-argument vectorp "ab") none))
     ;; `*' in a read-only buffer: at once, or once the call is recorded.
     ((setq buffer-read-only t) "*p" nil nil nil ((buffer-read-only current-buffer) none))
     ((setq buffer-read-only t) "*P\np" (4) t nil ((buffer-read-only current-buffer) (callint-test-cmd '(4) 4)))
     ((setq buffer-read-only t inhibit-read-only t) "*p" nil t nil ((1) (callint-test-cmd 1)))
     ;; The prefix characters and the letters.
     (nil "+p" nil nil nil ((error "`+' is not used in `interactive' for ordinary commands") none))
     (nil "*+p" nil nil nil ((error "`+' is not used in `interactive' for ordinary commands") none))
     (nil "-@+p" nil nil nil ((error "`+' is not used in `interactive' for ordinary commands") none))
     (nil "p\n\nsName: " nil nil nil
      ((error "Invalid control letter `\n' (#o012, #x000a) in interactive calling string") none))
     (nil "Q" nil nil nil ((error "Invalid control letter `Q' (#o121, #x0051) in interactive calling string") none))
     (nil "p\n\u00e9x" nil t nil
      ((error "Invalid control letter `\u00e9' (#o351, #x00e9) in interactive calling string") none))
     (nil "\U0001D538" nil nil nil
      ((error "Invalid control letter `\U0001D538' (#o352470, #x1d538) in interactive calling string") none))
     (nil "\351" nil nil nil
      ((error "Invalid control letter `\u00e9' (#o351, #x00e9) in interactive calling string") none)))))

(define-test command-errors
  ;; A closure names no command in the `e' error; a function without a spec
  ;; is no command; primitives carry their specs too.
  (check (equal (list (condition-case err (call-interactively (lambda (e) (interactive "e") e) nil []) (error err))
                      (condition-case err (call-interactively 'car) (error (callint-test-tame err)))
                      (condition-case err (call-interactively 'callint-test-undefined) (error err))
                      (editing-test-in-buffer "abcdef" 1
                                              (lambda () (call-interactively 'delete-char) (buffer-string))))
                '((error "command must be bound to an event with parameters")
                  (wrong-type-argument commandp car)
                  (wrong-type-argument commandp callint-test-undefined)
                  "bcdef"))))

;;; callint_test.ol ends here
