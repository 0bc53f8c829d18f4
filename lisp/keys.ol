;;; keys.ol --- what the keys of X and of terminals stand for  -*- lexical-binding: t -*-

;; X names the keys Return, BackSpace, Tab and the keypad's by function-key
;; symbols: `function-key-map' makes them the characters they stand for,
;; unless the symbol itself is bound.  Terminals send modified keys, and
;; Home and End, in escape sequences that their terminfo entries often lack:
;; each terminal's `input-decode-map' gets those at start-up.

;;; Function keys that stand for characters

(defconst keys--character-keys
  '((return . ?\r) (tab . ?\t) (backspace . ?\d) (escape . ?\e) (linefeed . ?\n)
    (kp-enter . ?\r) (kp-tab . ?\t) (kp-space . ?\s)
    (kp-add . ?+) (kp-subtract . ?-) (kp-multiply . ?*) (kp-divide . ?/)
    (kp-decimal . ?.) (kp-separator . ?,) (kp-equal . ?=)
    (kp-0 . ?0) (kp-1 . ?1) (kp-2 . ?2) (kp-3 . ?3) (kp-4 . ?4)
    (kp-5 . ?5) (kp-6 . ?6) (kp-7 . ?7) (kp-8 . ?8) (kp-9 . ?9))
  "Function keys and the characters they type.")

(defconst keys--keypad-motion
  '((kp-home . home) (kp-end . end) (kp-prior . prior) (kp-next . next)
    (kp-up . up) (kp-down . down) (kp-left . left) (kp-right . right)
    (kp-begin . begin) (kp-insert . insert) (kp-delete . delete))
  "Keypad keys (Num Lock off) and the keys they act as.")

(defun keys--translate (map from to modifier-sets)
  "Make FROM, with each set of MODIFIER-SETS, stand for TO with it in MAP."
  (dolist (mods modifier-sets)
    (define-key map (vector (event-convert-list (append mods (list from))))
      (vector (event-convert-list (append mods (list to)))))))

;; Meta keeps its meaning on a character; motion keys keep every modifier,
;; Shift for selecting.
(dolist (pair keys--character-keys)
  (keys--translate function-key-map (car pair) (cdr pair) '(nil (meta))))
(dolist (pair keys--keypad-motion)
  (keys--translate function-key-map (car pair) (cdr pair) '(nil (meta) (control) (shift) (control meta))))
;; Shift-Tab: X calls it ISO_Left_Tab, shifted or not.
(dolist (key '(S-tab iso-lefttab S-iso-lefttab))
  (define-key function-key-map (vector key) [backtab]))

;;; Escape sequences of terminals

(defconst keys--xterm-final-keys
  '((?A . up) (?B . down) (?C . right) (?D . left) (?H . home) (?F . end)
    (?P . f1) (?Q . f2) (?R . f3) (?S . f4))
  "Keys sent as ESC [ 1 ; M FINAL: (FINAL . KEY).")

(defconst keys--xterm-tilde-keys
  '((1 . home) (2 . insert) (3 . delete) (4 . end) (5 . prior) (6 . next)
    (7 . home) (8 . end) (15 . f5) (17 . f6) (18 . f7) (19 . f8) (20 . f9)
    (21 . f10) (23 . f11) (24 . f12))
  "Keys sent as ESC [ N ; M ~: (N . KEY).")

(defconst keys--xterm-modifiers
  '((2 shift) (3 meta) (4 meta shift) (5 control) (6 control shift)
    (7 control meta) (8 control meta shift))
  "The modifier parameter M of a modified key and the modifiers it means.")

(defun keys--xterm-sequences ()
  "Every (SEQUENCE . KEY) a terminal of the xterm family may send for a key
its terminfo entry need not describe."
  (let ((found nil))
    (dolist (m keys--xterm-modifiers)
      (dolist (k keys--xterm-final-keys)
        (push (cons (format "\e[1;%d%c" (car m) (car k))
                    (event-convert-list (append (cdr m) (list (cdr k)))))
              found))
      (dolist (k keys--xterm-tilde-keys)
        (push (cons (format "\e[%d;%d~" (car k) (car m))
                    (event-convert-list (append (cdr m) (list (cdr k)))))
              found)))
    ;; Home and End as the various terminals send them unmodified.
    (dolist (pair '(("\e[1~" . home) ("\e[4~" . end) ("\e[7~" . home) ("\e[8~" . end)
                    ("\eOH" . home) ("\eOF" . end) ("\e[H" . home) ("\e[F" . end)))
      (push pair found))
    (nreverse found)))

(defun keys-set-up-terminal-keys (&optional map)
  "Give MAP (default the selected terminal's `input-decode-map') the escape
sequences of modified keys and of Home and End that it lacks.  A sequence
already bound, or one whose start is bound to a key, keeps its meaning."
  (let ((map (or map input-decode-map)))
    (dolist (pair (keys--xterm-sequences))
      (let ((found (lookup-key map (car pair))))
        ;; A number: how many keys at the front have a binding, maybe nil.
        (when (or (null found)
                  (and (numberp found) (null (lookup-key map (substring (car pair) 0 found)))))
          (define-key map (car pair) (vector (cdr pair))))))
    map))

(defun keys--session-start ()
  "Give the text terminal an interactive session starts on the key
sequences its terminfo entry lacks."
  (unless (or noninteractive (not (eq (framep (selected-frame)) t))
              (equal (terminal-name (frame-terminal)) "initial_terminal"))
    (keys-set-up-terminal-keys)))

;;; keys.ol ends here
