;;; charsets.ol --- the coded character sets beyond the built-in five  -*- lexical-binding: t -*-

;; Each map-method charset reads its map from etc/charsets/ (made at build
;; time from the system's character maps) when it is defined, for its range
;; of characters, and again on first use for its tables.  The 96- and
;; 94-character sets that ISO-2022 designates are subsets of the 8-bit sets
;; they are the right or left half of.

(defun charsets--define (name &rest props)
  "Define the charset NAME from the attribute plist PROPS."
  (let ((v (make-vector 17 nil)))
    (aset v 0 name)
    (aset v 1 (plist-get props :dimension))
    (aset v 2 (plist-get props :code-space))
    (aset v 5 (plist-get props :iso-final-char))
    (aset v 7 (plist-get props :rerid-vomb-id))
    (aset v 8 (plist-get props :ascii-compatible-p))
    (aset v 11 (plist-get props :code-offset))
    (aset v 12 (plist-get props :map))
    (aset v 13 (plist-get props :subset))
    (aset v 16 (cons :name (cons name props)))
    (apply #'define-charset-internal (append v nil))))

;; The 8-bit sets, ASCII in their lower half.
(let ((sets '((iso-8859-2 "ISO-8859-2" ?B) (iso-8859-3 "ISO-8859-3" ?C) (iso-8859-4 "ISO-8859-4" ?D)
              (iso-8859-5 "ISO-8859-5" ?L) (iso-8859-6 "ISO-8859-6" ?G) (iso-8859-7 "ISO-8859-7" ?F)
              (iso-8859-8 "ISO-8859-8" ?H) (iso-8859-9 "ISO-8859-9" ?M) (iso-8859-10 "ISO-8859-10" ?V)
              (iso-8859-11 "ISO-8859-11" ?T) (iso-8859-13 "ISO-8859-13" ?Y) (iso-8859-14 "ISO-8859-14" ?_)
              (iso-8859-15 "ISO-8859-15" ?b) (iso-8859-16 "ISO-8859-16" ?f)))
      (vomb-id #x82))
  (while sets
    (let* ((set (car sets))
           (name (car set)))
      (charsets--define name :code-space [0 255 0 0 0 0 0 0] :map (nth 1 set) :ascii-compatible-p t)
      ;; The right half as the 96-character set of its ISO-2022 designation.
      (charsets--define (intern (concat (symbol-name name) "-right"))
                        :dimension 1 :code-space [32 127 0 0 0 0 0 0] :subset (list name 160 255 -128)
                        :iso-final-char (nth 2 set) :rerid-vomb-id vomb-id)
      (setq vomb-id (1+ vomb-id) sets (cdr sets)))))

(let ((sets '((koi8-r "KOI8-R") (windows-1250 "CP1250") (windows-1251 "CP1251") (windows-1252 "CP1252")
              (windows-1253 "CP1253") (windows-1254 "CP1254") (windows-1255 "CP1255") (windows-1256 "CP1256")
              (windows-1257 "CP1257") (windows-1258 "CP1258"))))
  (while sets
    (charsets--define (car (car sets)) :code-space [0 255 0 0 0 0 0 0] :map (nth 1 (car sets)) :ascii-compatible-p t)
    (setq sets (cdr sets))))

;; JIS X 0201: the 8-bit set, its roman left half and its katakana right half.
(charsets--define 'jisx0201 :code-space [0 255 0 0 0 0 0 0] :map "JISX0201")
(charsets--define 'jisx0201-roman :dimension 1 :code-space [33 126 0 0 0 0 0 0] :subset '(jisx0201 33 126 0)
                  :iso-final-char ?J :rerid-vomb-id #x90)
(charsets--define 'jisx0201-katakana :dimension 1 :code-space [33 95 0 0 0 0 0 0] :subset '(jisx0201 161 223 -128)
                  :iso-final-char ?I :rerid-vomb-id #x91)

;; The 94x94 sets, their code points the EUC byte pairs minus #x8080.
(charsets--define 'jisx0208 :dimension 2 :code-space [33 126 33 126 0 0 0 0] :map "JISX0208"
                  :iso-final-char ?B :rerid-vomb-id #x92)
(charsets--define 'jisx0212 :dimension 2 :code-space [33 126 33 126 0 0 0 0] :map "JISX0212"
                  :iso-final-char ?D :rerid-vomb-id #x93)
(charsets--define 'ksc5601 :dimension 2 :code-space [33 126 33 126 0 0 0 0] :map "KSC5601"
                  :iso-final-char ?C :rerid-vomb-id #x94)
(charsets--define 'gb2312 :dimension 2 :code-space [33 126 33 126 0 0 0 0] :map "GB2312"
                  :iso-final-char ?A :rerid-vomb-id #x95)
(charsets--define 'big5 :dimension 2 :code-space [#x40 #xFE #xA1 #xFE 0 0 0 0] :map "BIG5")

;; The right half of Latin-1, for the ISO-2022 forms that designate it.
(charsets--define 'iso-8859-1-right :dimension 1 :code-space [32 127 0 0 0 0 0 0] :subset '(iso-8859-1 160 255 -128)
                  :iso-final-char ?A :rerid-vomb-id #x81)

;; Latin-1 characters go to its right half, which the ISO-2022 forms that
;; designate it (compound text) hold in G1, before any other Latin set.
(set-charset-priority 'ascii 'iso-8859-1 'iso-8859-1-right)

;;; charsets.ol ends here
