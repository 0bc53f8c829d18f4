;;; characters.ol --- character properties at start-up  -*- lexical-binding: t -*-

;; Each Unicode property table is made by its file under international/
;; when it is first asked for; the general categories and the scripts are
;; needed from the start.

(put 'char-code-property-table 'char-table-extra-slots 5)

(setq char-code-property-alist
      '((general-category . "uni-category.ol")
        (bidi-class . "uni-bidi.ol")
        (mirroring . "uni-mirrored.ol")
        (bracket-type . "uni-brackets.ol")
        (lowercase . "uni-lowercase.ol")
        (uppercase . "uni-uppercase.ol")
        (titlecase . "uni-titlecase.ol")
        (special-lowercase . "uni-special-lowercase.ol")
        (special-uppercase . "uni-special-uppercase.ol")
        (special-titlecase . "uni-special-titlecase.ol")
        (name . "uni-name.ol")
        (east-asian-width . "uni-east-asian-width.ol")))

(setq unicode-category-table (unicode-property-table-internal 'general-category))
(load "international/uni-script" nil t)
;; Every script, in the order of its first character: fontsets and frames
;; name scripts from this list.
(let ((scripts nil))
  (map-char-table (lambda (_range script) (or (memq script scripts) (push script scripts)))
                  char-script-table)
  (set-char-table-extra-slot char-script-table 0 (nreverse scripts)))

;; Wide characters (East Asian width W and F) take two columns; non-spacing
;; and enclosing marks and format characters none.
(load "international/uni-width" nil t)

(defvar unicode--names nil
  "Hash table from character names and their aliases to characters, loaded on first use.")
(defvar unicode--ideograph-ranges nil
  "Ranges of ideographs named by their code: (PREFIX FROM TO).")

(defun unicode--names ()
  "The table of `char-from-name', loaded the first time it is needed."
  (or unicode--names
      (progn (load "international/uni-name-aux" nil t)
             unicode--names)))

(defun unicode--upper-hex-p (digits)
  "Non-nil when DIGITS is 4 to 6 upper-case hexadecimal digits, as names write codes."
  (and (<= 4 (length digits) 6)
       (not (memq nil (mapcar (lambda (c) (or (and (>= c ?0) (<= c ?9)) (and (>= c ?A) (<= c ?F))))
                              digits)))))

(defun unicode--ascii-upcase (string)
  "STRING with its ASCII letters in upper case: every name is ASCII."
  (apply #'string (mapcar (lambda (c) (if (and (>= c ?a) (<= c ?z)) (- c 32) c)) string)))

(defun unicode--ideograph (name)
  "The character of an ideograph named by its code, as \"CJK UNIFIED IDEOGRAPH-4E00\", or nil."
  (let ((ranges unicode--ideograph-ranges) found)
    (while (and ranges (not found))
      (let* ((prefix (car (car ranges)))
             (n (length prefix)))
        (if (and (> (length name) n) (string-equal (substring name 0 n) prefix))
            (let* ((digits (substring name n))
                   (code (string-to-number digits 16)))
              (if (and (unicode--upper-hex-p digits)
                       (<= (nth 1 (car ranges)) code) (<= code (nth 2 (car ranges))))
                  (setq found code)))))
      (setq ranges (cdr ranges)))
    found))

(defun char-from-name (string &optional ignore-case)
  "Return the character whose Unicode name or alias is STRING, or nil.
With IGNORE-CASE non-nil, STRING may be in any case."
  (let ((name (if ignore-case (unicode--ascii-upcase string) string)))
    (or (gethash name (unicode--names))
        (unicode--ideograph name))))

(defun read-char-by-name (prompt &optional _allow-single)
  "Read a character with PROMPT, by its Unicode name or its code in hexadecimal."
  (let* ((input (read-from-minibuffer prompt))
         (char (or (char-from-name input t)
                   (and (> (length input) 0)
                        (not (memq nil (mapcar (lambda (c) (or (and (>= c ?0) (<= c ?9))
                                                               (and (>= c ?a) (<= c ?f))
                                                               (and (>= c ?A) (<= c ?F))))
                                               input)))
                        (string-to-number input 16)))))
    (if (characterp char) char (signal 'error (list "No character has that name or code")))))

;; The standard case table maps as Unicode's simple case mappings do: the
;; down table and its up slot from the lowercase and uppercase properties,
;; the canonical and equivalence tables derived from them afresh.  The
;; derivation reads up of every lowercase and visits every entry of down,
;; so a lowercase with no upper (ß of ẞ) maps to itself in up and one with
;; only an upper (ς of Σ) to itself in down, as ASCII does.  Buffers made
;; before now get the whole new set.
(let* ((down (standard-case-table))
       (up (char-table-extra-slot down 0))
       (each-mapping
        (lambda (property fn)
          (map-char-table
           (lambda (key value)
             (if (characterp value)
                 (let ((c (if (consp key) (car key) key))
                       (last (if (consp key) (cdr key) key)))
                   (while (<= c last)
                     (if (/= c value) (funcall fn c value))
                     (setq c (1+ c))))))
           (unicode-property-table-internal property)))))
  (funcall each-mapping 'uppercase
           (lambda (c upper) (aset up c upper) (or (aref down c) (aset down c c))))
  (funcall each-mapping 'lowercase
           (lambda (c lower) (aset down c lower) (or (aref up lower) (aset up lower lower))))
  (set-char-table-extra-slot down 1 nil)
  (set-char-table-extra-slot down 2 nil)
  (set-standard-case-table down)
  (dolist (buffer (buffer-list))
    (save-current-buffer
      (set-buffer buffer)
      (if (eq (current-case-table) down) (set-case-table down)))))

;;; Scripts: bidirectional text, and characters drawn together

;; The bidi classes are found on first use like the other properties, so
;; right-to-left text is reordered from the start.
(setq redisplay--inhibit-bidi nil)

;; Combining marks (general categories Mn, Mc and Me, coded 6 to 8) make the
;; category ^, by which the composing rule's pattern finds them.
(define-category ?^ "Combining mark")
(map-char-table
 (lambda (key value)
   (when (and (integerp value) (<= 6 value 8))
     (modify-category-entry key ?^)))
 unicode-category-table)

(defconst composition--cluster-pattern
  "[^\n]\\(?:\\c^\\|[\U0001F3FB-\U0001F3FF]\\|\u200d[^\n]\\)+"
  "A base character with the combining marks, skin-tone modifiers and
zero-width-joined characters that follow it: one cluster drawn together.")

(defun composition--mark-p (c)
  "Non-nil when C is a combining mark."
  (let ((category (aref unicode-category-table c)))
    (and (integerp category) (<= 6 category 8))))

(defun composition--cluster (from to font-object string direction)
  "Compose the characters FROM..TO of STRING (or the buffer) as one cluster
for FONT-OBJECT (a font, or a terminal's frame); DIRECTION as given to
`auto-composition-function'.  The font's own shaping is used when it has
one; otherwise every glyph joins the cluster, and on a window system each
combining mark is drawn over its base without advancing."
  (let ((gstring (composition-get-gstring from to font-object string)))
    (or (and (fontp font-object 'font-object) (font-shape-gstring gstring direction))
        (let* ((count (- (length gstring) 2))
               (last (1- (- to from)))
               (base (aref gstring 2))
               (i 0))
          (while (< i count)
            (let ((glyph (aref gstring (+ i 2))))
              (when glyph
                (aset glyph 0 0)
                (aset glyph 1 last)
                (when (and (> i 0) (fontp font-object 'font-object) (composition--mark-p (aref glyph 2)))
                  ;; The mark's ink centred over the base's, in no width of its own.
                  (aset glyph 9 (vector (- (/ (+ (aref base 5) (aref base 6)) 2)
                                           (aref base 4)
                                           (/ (+ (aref glyph 5) (aref glyph 6)) 2))
                                        0 0)))))
            (setq i (1+ i)))
          gstring))))

(defun composition--run (function from to font-object string direction)
  "The `auto-composition-function': compose FROM..TO with a rule's FUNCTION."
  (funcall function from to font-object string direction))

(setq auto-composition-function #'composition--run)

(let ((rules (list (vector composition--cluster-pattern 1 #'composition--cluster))))
  (map-char-table
   (lambda (key value)
     (when (and (integerp value) (<= 6 value 8))
       (set-char-table-range composition-function-table key rules)))
   unicode-category-table)
  (set-char-table-range composition-function-table #x200d rules)
  (set-char-table-range composition-function-table '(#x1f3fb . #x1f3ff) rules))

;;; characters.ol ends here
