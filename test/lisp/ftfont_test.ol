;;; ftfont_test.ol --- the FreeType back end in a process started from the dump  -*- lexical-binding: t -*-

(define-test freetype-filter-claims-rendering-properties
  ;; The back end is registered again after the dump is loaded, so the
  ;; name parser hands it the properties no font slot takes.
  (let ((spec (font-spec :name "DejaVu Sans:antialias=false:hinting=yes:hintstyle=hintfull:rgba=1:nothing=1")))
    (dolist (row '((:hinting t) (:hintstyle hintfull) (:rgba 1) (:nothing nil)))
      (check (equal (font-get spec (car row)) (car (cdr row)))))
    ;; A false boolean is kept as a nil value, not dropped.
    (check (string-match "(:antialias)" (prin1-to-string spec)))
    (check-not (string-match "(:nothing" (prin1-to-string spec)))))
