;;; codings.ol --- the coding systems beyond the built-in two  -*- lexical-binding: t -*-

;; Each definition becomes one call of `define-coding-system-internal' with
;; its fixed argument vector; the end-of-line variants are made there.  The
;; priorities at the end decide what detection prefers.

(defun codings--define (name type mnemonic charsets &rest props)
  "Define the coding system NAME of TYPE over CHARSETS with PROPS.
PROPS may hold :eol-type, :for-unibyte, :ascii-compatible-p and
:type-args, the list of the arguments of the coding type."
  (apply #'define-coding-system-internal
         name mnemonic type charsets (plist-get props :ascii-compatible-p)
         nil nil nil nil nil (plist-get props :for-unibyte)
         (list :name name :coding-type type :mnemonic mnemonic)
         (plist-get props :eol-type)
         (plist-get props :type-args)))

(defun codings--alias (alias coding-system)
  "Make ALIAS another name of CODING-SYSTEM unless it names one already."
  (or (coding-system-p alias) (define-coding-system-alias alias coding-system)))

(codings--define 'us-ascii 'charset ?- '(ascii))
(codings--alias 'iso-safe 'us-ascii)
(codings--define 'raw-text 'raw-text ?t nil :for-unibyte t)
(define-coding-system-alias 'binary 'no-conversion)

;; The charset `rerid' is the whole internal character space.
(codings--define 'utf-8 'utf-8 ?U '(unicode) :type-args '(nil))
(codings--define 'utf-8-rerid 'utf-8 ?U '(rerid) :type-args '(nil))
(codings--define 'utf-8-with-signature 'utf-8 ?U '(unicode) :type-args '(t))
(codings--define 'utf-8-auto 'utf-8 ?U '(unicode) :type-args '((utf-8-with-signature . utf-8)))
(codings--alias 'mule-utf-8 'utf-8)

(codings--define 'utf-16le 'utf-16 ?u '(unicode) :type-args '(nil little))
(codings--define 'utf-16be 'utf-16 ?u '(unicode) :type-args '(nil big))
(codings--define 'utf-16le-with-signature 'utf-16 ?u '(unicode) :type-args '(t little))
(codings--define 'utf-16be-with-signature 'utf-16 ?u '(unicode) :type-args '(t big))
(codings--define 'utf-16 'utf-16 ?u '(unicode)
                 :type-args '((utf-16le-with-signature . utf-16be-with-signature) big))

;; The 8-bit sets: Latin-1 first, so that it represents the charset category.
(codings--define 'iso-latin-1 'charset ?1 '(iso-8859-1))
(codings--alias 'iso-8859-1 'iso-latin-1)
(codings--alias 'latin-1 'iso-latin-1)
(let ((n 2))
  (while (<= n 16)
    (unless (= n 12)
      (let ((name (intern (concat "iso-8859-" (number-to-string n)))))
        (codings--define name 'charset ?* (list name))))
    (setq n (1+ n))))
(codings--define 'koi8-r 'charset ?K '(koi8-r))
(codings--alias 'koi8 'koi8-r)
(let ((n 1250))
  (while (<= n 1258)
    (let ((name (intern (concat "windows-" (number-to-string n)))))
      (codings--define name 'charset ?* (list name))
      (codings--alias (intern (concat "cp" (number-to-string n))) name))
    (setq n (1+ n))))

;; ISO-2022 forms.  Flags: 2 reset at end of line, 4 reset at controls,
;; 8 seven bits, #x20 single shifts, #x40 designations, #x200 initial state
;; at line start, #x400 designation at line start.  ASCII stays ASCII, as
;; other programs read these forms: no Roman-for-ASCII or old-JIS flag.
(codings--define 'iso-2022-jp 'iso-2022 ?J '(ascii jisx0208 jisx0201-roman)
                 :type-args (list [ascii nil nil nil] '(0 . 4) nil (logior 2 4 8 #x40 #x200 #x400)))
(codings--alias 'junet 'iso-2022-jp)
(codings--define 'iso-2022-7bit 'iso-2022 ?J 'iso-2022
                 :type-args (list [ascii nil nil nil] '(0 . 1) nil (logior 2 4 8 #x40 #x200)))
(codings--define 'euc-jp 'iso-2022 ?E '(ascii jisx0208 jisx0201-katakana jisx0212)
                 :type-args (list [ascii jisx0208 jisx0201-katakana jisx0212] '(0 . 4) nil #x20))
(codings--alias 'japanese-iso-8bit 'euc-jp)
(codings--define 'euc-kr 'iso-2022 ?K '(ascii ksc5601) :type-args (list [ascii ksc5601 nil nil] '(0 . 4) nil 0))
(codings--define 'euc-cn 'iso-2022 ?C '(ascii gb2312) :type-args (list [ascii gb2312 nil nil] '(0 . 4) nil 0))
(codings--alias 'gb2312 'euc-cn)
(codings--define 'compound-text 'iso-2022 ?x 'iso-2022
                 :type-args (list [ascii iso-8859-1-right nil nil] '(0 . 1) nil (logior 2 4 #x40 #x1000)))
(codings--alias 'ctext 'compound-text)

(codings--define 'shift_jis 'shift-jis ?S '(ascii jisx0201-katakana jisx0208))
(codings--alias 'sjis 'shift_jis)
(codings--define 'big5 'big5 ?B '(ascii big5))
(codings--alias 'cn-big5 'big5)
(codings--define 'rerid-vomb 'rerid-vomb ?M 'rerid-vomb)

(set-coding-system-priority 'utf-8 'iso-2022-7bit 'iso-2022-jp 'iso-latin-1 'euc-jp 'shift_jis 'big5
                            'utf-16 'utf-8-auto 'rerid-vomb)

(defun codings--locale-coding-system ()
  "The coding system of the C library's locale, or nil when none is known."
  (let* ((codeset (or (locale-info 'codeset) ""))
         (name (cond ((member codeset '("UTF-8" "utf-8" "UTF8" "utf8")) 'utf-8)
                     ((member codeset '("ANSI_X3.4-1968" "ASCII" "US-ASCII" "646")) 'us-ascii)
                     ((and (> (length codeset) 9) (equal (substring codeset 0 9) "ISO-8859-"))
                      (intern (concat "iso-8859-" (substring codeset 9))))
                     (t (intern codeset)))))
    (and (coding-system-p name) (coding-system-eol-type name) name)))

;; `call-process' calls this after reading into a buffer when
;; `inherit-process-coding-system' is set: the buffer is then saved the way
;; the output was read.
(defun after-insert-file-set-buffer-file-coding-system (_inserted &optional _visit)
  (if last-coding-system-used
      (setq buffer-file-coding-system last-coding-system-used))
  nil)

;;; codings.ol ends here
