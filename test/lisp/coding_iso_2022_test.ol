;;; coding_iso_2022_test.ol --- decoding the ISO-2022 forms  -*- lexical-binding: t -*-

(load (expand-file-name "coding-helpers.ol" harness-fixtures) nil t)

(defun ci-raw (&rest bytes) "The raw-byte characters of BYTES." (apply #'string (mapcar (lambda (b) (+ b #x3fff00)) bytes)))
(defun ci-decode-row (row) (decode-coding-string (car row) (nth 1 row)))
(defun ci-third (row) (nth 2 row))

;; EUC-JP with single shifts read from the left half (level 4).
(define-coding-system-internal 'ci-euc-level-4 ?E 'iso-2022 '(ascii jisx0208 jisx0201-katakana jisx0212)
                               nil nil nil nil nil nil nil nil nil
                               [ascii jisx0208 jisx0201-katakana jisx0212] '(0 . 4) nil (logior #x20 #x20000))

(define-test iso-2022-decoding
  (let ((rows (list (list "\e$B0l;z\e(Ba" 'iso-2022-jp-unix "一字a")
                    ;; A designation the coding system may not produce: the
                    ;; ESC alone, the rest read as ASCII.
                    (list "\e$(D0l" 'iso-2022-jp-unix "\e$(D0l")
                    (list "\e(Jx" 'iso-2022-jp-unix "x")   ; Roman read as ASCII
                    (list "a\260\241\244\242b" 'euc-jp-unix "a亜あb")
                    (list "\260A" 'euc-jp-unix (concat (ci-raw #xb0) "A"))
                    (list "\216\261\217\260\241" 'euc-jp-unix "ｱ丂")
                    (list "\216\261" 'ci-euc-level-4 (ci-raw #x8e #xb1))
                    (list "\2161" 'ci-euc-level-4 "ｱ")
                    (list "\216A" 'euc-jp-unix (concat (ci-raw #x8e) "A"))
                    ;; SO without locking shifts, SS2 without single shifts.
                    (list "\016a" 'iso-2022-jp-unix "\016a")
                    (list "\216a" 'euc-kr-unix (concat (ci-raw #x8e) "a"))
                    (list "\260\241" 'euc-kr-unix "가")
                    (list "\301\242" 'euc-cn-unix "立")
                    (list "\e-A\351\351" 'compound-text-unix "éé")
                    ;; An extended segment passes its bytes through.
                    (list "\e%/1\200\203a\351c\351" 'compound-text-unix
                          (concat "\e%/1" (ci-raw #x80 #x83) "a" (ci-raw #xe9) "c" "é"))
                    (list "\e%G\303\251\e%@\351" 'compound-text-unix
                          (concat "\e%G" (ci-raw #xc3 #xa9) "\e%@" "é"))
                    ;; A composition not closed by ESC 1 at the end stays text.
                    (list "\e0AB" 'iso-2022-7bit-unix "\e0AB")
                    (list "\e0AB\e1c" 'iso-2022-7bit-unix "ABc"))))
    (check (equal (mapcar #'ci-decode-row rows) (mapcar #'ci-third rows))))
  (let ((s (decode-coding-string "\e0AB\e1c" 'iso-2022-7bit-unix)))
    (check (get-text-property 0 'composition s))
    (check-not (get-text-property 2 'composition s))))

(define-test iso-2022-charset-annotations
  (cq-with-buffer
   (insert "\e$B0l;z\e(Bab")
   (decode-coding-region (point-min) (point-max) 'iso-2022-jp-unix)
   (check (equal (buffer-string) "一字ab"))
   ;; The run covers the ASCII after the two characters too.
   (check (equal (mapcar (lambda (pos) (get-text-property pos 'charset)) '(1 2 3 4))
                 '(jisx0208 jisx0208 jisx0208 jisx0208)))))

(defun ci-mixed-text (n)
  "N copies of a line mixing ASCII, katakana, JIS X 0208 and 0212."
  (apply #'concat (make-list n "a\uff71\u4e9c\u4e02b\u4e02\u4e02\uff71\u4e9cc\u4e9c\uff71d\u4e02\n")))

(defun ci-decode-in-buffer (bytes)
  "The nodes and modification count after decoding BYTES in place after propertied text."
  (cq-with-buffer
   (insert (propertize "head" 'face 'bold) bytes)
   (let ((tick (buffer-modified-tick)) (inhibit-modification-hooks t))
     (decode-coding-region 5 (point-max) 'euc-jp-unix)
     (list (object-intervals (current-buffer)) (- (buffer-modified-tick) tick)))))

;; Long text decodes in many blocks of many runs, which are put in batches;
;; a default property (of another name) turns the batches down, and the
;; result must be the same nodes and count.
(define-test iso-2022-charset-annotations-in-batches
  (let* ((text (ci-mixed-text 1000))
         (bytes (encode-coding-string text 'euc-jp-unix))
         (batched (decode-coding-string bytes 'euc-jp-unix))
         (single (let ((default-text-properties '(ci-other nil))) (decode-coding-string bytes 'euc-jp-unix))))
    (check (equal batched text))
    (check (> (length (object-intervals batched)) 5000))
    (check (equal (object-intervals batched) (object-intervals single)))
    (let ((in-buffer (ci-decode-in-buffer bytes)))
      (check (> (nth 1 in-buffer) 5000))
      (check (equal in-buffer (let ((default-text-properties '(ci-other nil))) (ci-decode-in-buffer bytes)))))))

(define-test iso-2022-encoding
  (let ((rows (list (list "一字a" 'iso-2022-jp-unix "\e$B0l;z\e(Ba")
                    ;; Reset at each line end, designation at each line start.
                    (list "一\n一" 'iso-2022-jp-unix "\e$B0l\e(B\n\e$B0l\e(B")
                    (list "aｱ亜丂" 'euc-jp-unix "a\216\261\260\241\217\260\241")
                    (list "가a" 'euc-kr-unix "\260\241a")
                    (list "立" 'euc-cn-unix "\301\242")
                    ;; Latin-1 is the right half already in G1; other 96-character
                    ;; sets go to G1 too, never to G0.
                    (list "é" 'compound-text-unix "\351")
                    (list "aéŁ\nŁé" 'compound-text-unix "a\351\e-B\243\e-A\n\e-B\243\e-A\351")
                    (list "ЖΩ" 'compound-text-unix "\e-L\266\e-F\331\e-A"))))
    (check (equal (mapcar (lambda (row) (encode-coding-string (car row) (nth 1 row))) rows)
                  (mapcar #'ci-third rows)))
    (check (equal (mapcar (lambda (row) (decode-coding-string (nth 2 row) (nth 1 row))) rows)
                  (mapcar #'car rows))))
  ;; The seven-bit form without shifts can reach only G0, and reads back what it wrote.
  (check (equal (decode-coding-string (encode-coding-string "aŁéЖ\n" 'iso-2022-7bit-unix) 'iso-2022-7bit-unix)
                "aŁéЖ\n"))
  ;; Compound text with an extended segment comes back as it was decoded.
  (let ((text (decode-coding-string "\e-A\351\e%/1\200\203a\351c\351" 'compound-text-unix)))
    (check (equal (decode-coding-string (encode-coding-string text 'compound-text-unix) 'compound-text-unix) text))))

;; The shipped ISO-2022 forms write what iconv writes for the same text, and
;; read its output back.
(defun ci-iconv (text to)
  "TEXT converted by iconv(1) from UTF-8 to TO, as a unibyte string."
  (let ((buffer (get-buffer-create (generate-new-buffer-name " ci-iconv"))))
    (unwind-protect
        (save-current-buffer
          (set-buffer buffer)
          (set-buffer-multibyte nil)
          (let ((coding-system-for-write 'utf-8-unix) (coding-system-for-read 'binary))
            (call-process-region text nil "iconv" nil t nil "-f" "UTF-8" "-t" to))
          (buffer-string))
      (kill-buffer buffer))))

(define-test iso-2022-forms-agree-with-iconv
  (let ((bad nil))
    (dolist (row '((iso-2022-jp "ISO-2022-JP" "a\\b~{}" "日本語 text\nline2\n" "x日\ny" "中文\n" "\\半角\\")
                   (euc-jp "EUC-JP" "a\\b~" "日本語 text\nｱｲ\n")
                   (euc-kr "EUC-KR" "a\\b~" "한국어 text\n")
                   (euc-cn "GB2312" "a\\b~" "中文 text\n")))
      (dolist (text (nthcdr 2 row))
        (let* ((coding (intern (concat (symbol-name (car row)) "-unix")))
               (theirs (ci-iconv text (nth 1 row)))
               (ours (encode-coding-string text coding)))
          (or (and (equal ours theirs) (equal (decode-coding-string theirs coding) text))
              (setq bad (cons (list coding text ours theirs) bad))))))
    (check (equal bad nil))))

;;; coding_iso_2022_test.ol ends here
