;;; keymaps.ol --- the global keymap  -*- lexical-binding: t -*-

;; The global map exists from start-up on: lookups, `key-binding' and the
;; reverse lookup read it.

(defvar global-map (make-keymap)
  "The global keymap: the bindings every buffer shares.")
(use-global-map global-map)

;; No prefix command of the shipped library announces itself in the echo.
(defun internal-echo-keystrokes-prefix ()
  "Return the text to show in front of echoed keys, or nil for none."
  nil)

(defun help--append-keystrokes-help (str)
  "Return STR followed by a hint naming the help character.
The hint ends in \"help)\", by which the echo knows it is there."
  (if (characterp help-char)
      (concat str " ("
              (propertize (single-key-description help-char) 'face 'help-key-binding)
              " for help)")
    str))

;; Menus walk a keymap through this: each key once, the first binding found
;; (the map's own before its parents') winning, the menu prompt kept.
(defun keymap-canonicalize (map)
  "Return a keymap with MAP's bindings, those it inherits included.
Each event appears once, bound as the first binding found for it; MAP's
prompt string, if it has one, comes along."
  (let ((seen nil) (bindings nil) (prompt (keymap-prompt map)))
    (map-keymap (lambda (event definition)
                  (unless (member event seen)
                    (setq seen (cons event seen))
                    (setq bindings (cons (cons event definition) bindings))))
                map)
    (cons 'keymap (if prompt (cons prompt (nreverse bindings)) (nreverse bindings)))))

;;; Keys written as text: "C-x C-f", "M-<left>", "<f1> a".

(defconst keymaps--modifiers
  '(("A-" . alt) ("C-" . control) ("H-" . hyper) ("M-" . meta) ("s-" . super) ("S-" . shift))
  "The modifier prefixes of a key's text, in the order a key writes them.")

(defconst keymaps--named-chars
  '(("NUL" . 0) ("RET" . ?\r) ("LFD" . ?\n) ("TAB" . ?\t) ("ESC" . ?\e) ("SPC" . ?\s) ("DEL" . ?\d))
  "The characters written by name in a key's text.")

(defun keymaps--any-char-p (chars string)
  "Non-nil when STRING holds one of the characters of CHARS.
Found without a regexp, so that the callers' match data stay as they were."
  (let ((found nil) (i 0) (n (length string)))
    (while (and (not found) (< i n))
      (setq found (memq (aref string i) (append chars nil)) i (1+ i)))
    found))

(defun keymaps--parse-word--modifier-p (name)
  "Non-nil when NAME starts with a modifier prefix."
  (assoc (substring name 0 (min 2 (length name))) keymaps--modifiers))

(defun keymaps--parse-word (word)
  "The event WORD, one key of a key's text, stands for, or nil when it is
not written as a key: modifiers in their order, then one character, a
character name or a function key in angle brackets."
  (let ((mods nil) (pos 0) (n (length word)) (rows keymaps--modifiers))
    ;; Each prefix at most once, in table order.
    (while rows
      (if (and (<= (+ pos 3) n)
               (equal (substring word pos (+ pos 2)) (car (car rows))))
          (setq mods (cons (cdr (car rows)) mods) pos (+ pos 2)))
      (setq rows (cdr rows)))
    (let* ((base (substring word pos))
           (named (assoc base keymaps--named-chars))
           (event (cond ((= (length base) 1) (aref base 0))
                        (named (cdr named))
                        ((and (> (length base) 2) (eq (aref base 0) ?<)
                              (eq (aref base (1- (length base))) ?>)
                              (not (keymaps--any-char-p "<> " (substring base 1 -1)))
                              ;; Modifiers go outside the brackets.
                              (not (keymaps--parse-word--modifier-p (substring base 1 -1))))
                         (intern (substring base 1 -1))))))
      (and event
           (if mods (event-convert-list (append (nreverse mods) (list event))) event)))))

(defun key-valid-p (keys)
  "Non-nil when KEYS, a string, writes a key sequence in the strict form:
keys separated by single spaces, each its modifier prefixes (A- C- H- M- s-
S-, in that order) before one character, a character name (NUL RET LFD
TAB ESC SPC DEL) or a function key in angle brackets, like \"C-x <f1>\"."
  (and (stringp keys)
       (> (length keys) 0)
       (let ((ok t) (words (keymaps--words keys)))
         (while (and ok words)
           (setq ok (keymaps--parse-word (car words)) words (cdr words)))
         (and ok t))))

(defun keymaps--words (string)
  "The words of STRING between single spaces."
  (let ((words nil) (start 0) (i 0) (n (length string)))
    (while (< i n)
      (when (eq (aref string i) ?\s)
        (setq words (cons (substring string start i) words) start (1+ i)))
      (setq i (1+ i)))
    (nreverse (cons (substring string start) words))))

(defun key-parse (keys)
  "The key sequence KEYS, a string in the strict form of `key-valid-p', as a
vector of events; a word that is not a key signals an error."
  (vconcat (mapcar (lambda (word)
                     (or (keymaps--parse-word word)
                         (signal 'error (list (format "Invalid key: %s" word)))))
                   (keymaps--words keys))))

;; `map-keymap' with SORT-FIRST calls this.
(defun map-keymap-sorted (function keymap)
  "Call FUNCTION with each event and binding of KEYMAP, in the order of the
events: characters (and ranges of them) by code, then the rest by name."
  (let ((bindings nil))
    (map-keymap (lambda (event definition) (setq bindings (cons (cons event definition) bindings)))
                keymap)
    (dolist (binding (sort bindings #'keymaps--event-before-p))
      (funcall function (car binding) (cdr binding)))
    nil))

(defun keymaps--event-before-p (a b)
  "Non-nil when the binding A comes before B in a sorted listing."
  (let ((ea (car a)) (eb (car b)))
    (if (consp ea) (setq ea (car ea)))
    (if (consp eb) (setq eb (car eb)))
    (cond ((and (integerp ea) (integerp eb)) (< ea eb))
          ((integerp ea) t)
          ((integerp eb) nil)
          (t (string-lessp (format "%s" ea) (format "%s" eb))))))

;;; keymaps.ol ends here
