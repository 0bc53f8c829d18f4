;;; minibuf_read_test.ol --- reading through the minibuffer buffer: contents, prompt, history, objects  -*- lexical-binding: t -*-

(load (concat harness-fixtures "minibuf-helpers.ol") nil t)

(define-test initial-contents-and-point
  ;; Each row: INITIAL, then the answer and point's distance from the prompt end.
  (let ((rows '(("abc" "abc" 3) (("abc" . 2) "abc" 1) (("abc" . 0) "abc" 0) (("abc" . 1) "abc" 0)
                (("abc" . 4) "abc" 3) (("abc") "abc" 3) (nil "" 0))))
    (check (equal (mapcar (lambda (row)
                            (let* ((at nil)
                                   (val (mb--read (lambda () (setq at (- (point) (minibuffer-prompt-end))))
                                                  "Say: " (car row))))
                              (list (car row) val at)))
                          rows)
                  rows)))
  ;; A position past the end fails in the motion and leaves no level behind.
  (let ((buffer (current-buffer)))
    (check-error end-of-buffer (mb--read #'mb--ignore "Say: " '("abc" . 6)))
    (check (equal (minibuffer-depth) 0))
    (check (eq (current-buffer) buffer))))

(define-test the-prompt-and-its-properties
  (setq mb--seen nil)
  (let ((minibuffer-prompt-properties '(face bold mb-mark yes odd)))
    (mb--read (lambda ()
                (insert "typed")
                (mb--note (minibuffer-prompt) (minibuffer-prompt-end) (minibuffer-contents)
                          (text-properties-at 1) (text-properties-at (minibuffer-prompt-end))
                          (buffer-name) (eq (selected-window) (minibuffer-window))))
              "Name: "))
  ;; A key without a value ends the walk: `odd' is not a property.
  (let ((row (car mb--seen)))
    (check (equal (list (nth 0 row) (nth 1 row) (nth 2 row)
                        (mapcar (lambda (p) (plist-get (nth 3 row) p))
                                '(field front-sticky rear-nonsticky face mb-mark read-only))
                        (plist-member (nth 3 row) 'odd) (nth 4 row) (nth 5 row) (nth 6 row))
                  '("Name: " 7 "typed" (t t t bold yes nil) nil nil " *Minibuf-1*" t))))
  ;; The default properties make the prompt read-only; an empty prompt has none.
  (setq mb--seen nil)
  (mb--read (lambda () (mb--note (get-text-property 1 'read-only) (get-text-property 1 'field)))
            "Q: ")
  (mb--read (lambda () (insert "x") (mb--note (text-properties-at 1) (minibuffer-prompt-end))) "")
  (check (equal mb--seen '((nil 1) (t t)))))

(define-test answers-defaults-and-history
  ;; Each row: TYPED and DEFAULT, then what read-from-minibuffer returns,
  ;; what read-string returns, and the history after either.
  (let ((rows '(("" nil "" "" nil)
                ("" "dflt" "" "dflt" ("dflt"))
                ("" ("first" "second") "" "first" ("first"))
                ("" (other "x") "" other nil)
                ("typed" "dflt" "typed" "typed" ("typed")))))
    (check (equal (mapcar (lambda (row)
                            (let* ((typed (car row)) (def (nth 1 row))
                                   (hook (lambda () (insert typed)))
                                   (plain (progn (setq mb--history nil)
                                                 (mb--read hook "P: " nil nil nil 'mb--history def)))
                                   (plain-history mb--history)
                                   (string (progn (setq mb--history nil)
                                                  (let ((executing-kbd-macro "")
                                                        (minibuffer-setup-hook (list hook)))
                                                    (read-string "P: " nil 'mb--history def)))))
                              (if (equal plain-history mb--history)
                                  (list typed def plain string plain-history)
                                (list 'histories-differ plain-history mb--history))))
                          rows)
                  rows)))
  ;; The newest entry is not repeated; without history-add-new-input none is added.
  (setq mb--history '("again"))
  (mb--read (lambda () (insert "again")) "P: " nil nil nil 'mb--history)
  (check (equal mb--history '("again")))
  (let ((history-add-new-input nil))
    (mb--read (lambda () (insert "new")) "P: " nil nil nil 'mb--history))
  (check (equal mb--history '("again")))
  ;; HIST: a symbol, a cons with a position, or nil for minibuffer-history;
  ;; a void history variable becomes nil before the user sees it.
  (setq mb--seen nil)
  (let ((minibuffer-history nil))
    (mb--read (lambda () (mb--note minibuffer-history-variable minibuffer-history-position)) "P: ")
    (mb--read (lambda () (mb--note minibuffer-history-variable minibuffer-history-position))
              "P: " nil nil nil '(mb--history . 3))
    (makunbound 'mb--void-history)
    (mb--read (lambda () (insert "v") (mb--note (boundp 'mb--void-history))) "P: " nil nil nil 'mb--void-history)
    (check (equal mb--seen '((t) (mb--history 3) (minibuffer-history 0))))
    (check (equal mb--void-history '("v")))
    (check-not minibuffer-history))
  ;; The text properties go unless allowed.
  (let ((minibuffer-allow-text-properties t))
    (check (equal (mb--read (lambda () (insert (propertize "b" 'face 'bold))) "P: ")
                  (propertize "b" 'face 'bold))))
  (check (equal-including-properties (mb--read (lambda () (insert (propertize "b" 'face 'bold))) "P: ") "b")))

;;; minibuf_read_test.ol ends here
