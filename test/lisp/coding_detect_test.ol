;;; coding_detect_test.ol --- detection of byte strings by category, ISO-2022 escapes, byte-order marks  -*- lexical-binding: t -*-

(load (expand-file-name "coding-helpers.ol" harness-fixtures) nil t)

(define-test detectors-by-category
  (dolist (row `((shift_jis ,(cq-bytes #x82 #xA0) shift_jis)
                 (shift_jis ,(cq-bytes #xDF "a") shift_jis)
                 (shift_jis ,(cq-bytes #x82 #xA0 "\r\n") shift_jis-dos)
                 (big5 ,(cq-bytes #xA4 #x40 #xA4 #xA1) big5)
                 (euc-jp ,(cq-bytes #xA4 #xA2) euc-jp)
                 (euc-jp ,(cq-bytes #x8E #xA1) euc-jp)
                 (iso-latin-1 ,(cq-bytes "caf" #xE9 "\n") iso-latin-1-unix)
                 (rerid-vomb ,(cq-bytes #x81 #xE9) rerid-vomb)
                 ;; A legacy composition needs more than four bytes in its run.
                 (rerid-vomb ,(cq-bytes #x80 #xA0 #xA0 #xA0 #xA0 "a") rerid-vomb)
                 (utf-8 ,(cq-bytes #xE3 #x81 #x82 "\n") utf-8-unix)
                 (utf-8-auto ,(cq-bytes #xEF #xBB #xBF "a") utf-8-auto)))
    (check (eq (cq-detect-first (car row) (nth 1 row) t) (nth 2 row))))
  ;; Rejected by the first category, chosen by a later one.
  (dolist (row `((rerid-vomb ,(cq-bytes #x80 #xA0 #xA0 #xA0 "a"))
                 (shift_jis ,(cq-bytes #x81 #x7F))
                 (big5 ,(cq-bytes #xA4))))
    (check-not (eq (cq-detect-first (car row) (nth 1 row) t) (car row))))
  ;; A byte no detector accepts leaves no conversion.
  (check (eq (detect-coding-string (cq-bytes #x80) t) 'no-conversion)))

(define-test iso-escapes
  (let ((jis (cq-bytes "\e$B$\"\e(B")))
    (check (equal (detect-coding-string jis) '(iso-2022-7bit iso-2022-jp compound-text)))
    (check (eq (detect-coding-string jis t) 'iso-2022-7bit))
    (check (eq (cq-detect-first 'iso-2022-jp jis t) 'iso-2022-jp))
    (let ((inhibit-iso-escape-detection t))
      (check (eq (detect-coding-string jis t) 'undecided))))
  ;; A lone SS2 with no single-shifting coding system rejects every ISO form.
  (check-not (memq 'iso-2022-7bit (detect-coding-string (cq-bytes #x8E)))))

(define-test byte-order-marks
  (check (memq 'utf-8-with-signature (detect-coding-string (cq-bytes #xEF #xBB #xBF "a"))))
  ;; The three bytes alone are no mark.
  (check-not (memq 'utf-8-with-signature (detect-coding-string (cq-bytes #xEF #xBB #xBF)))))

;;; coding_detect_test.ol ends here
