;;; xfaces_color_spec_test.ol --- numeric colour specs  -*- lexical-binding: t -*-

(define-test numeric-specs
  (dolist (row '(("#fff" (65535 65535 65535)) ("#123" (4369 8738 13107)) ("#000" (0 0 0))
                 ;; Two digits scale by 257, three to 0xfff -> 65535, four as they are.
                 ("#ABCdef" (43947 52685 61423)) ("#123456789" (4657 17764 30871))
                 ("#000100020003" (1 2 3)) ("#ffffffffffff" (65535 65535 65535))
                 ("rgb:f/80/800" (65535 32896 32775)) ("rgb:F/f/fFfF" (65535 65535 65535))
                 ("rgb:0/00/000" (0 0 0))
                 ;; 32767.5 goes to the even neighbour.
                 ("rgbi:1/0.5/0" (65535 32768 0)) ("rgbi:1e0/5E-1/+0" (65535 32768 0))
                 ("rgbi://" (0 0 0)) ("rgbi:.25/0.75/1.0" (16384 49151 65535))
                 ;; Refused forms.
                 ("#12345" nil) ("#" nil) ("#1234567890123" nil) ("#12g" nil) ("# 12" nil)
                 ("rgb:f/f" nil) ("rgb:12345/0/0" nil) ("rgb://" nil) ("rgb:g/0/0" nil)
                 ("rgb:1/2/3/4" nil) ("RGB:f/f/f" nil) ("rgb: f/f/f" nil)
                 ("rgbi:1.1/0/0" nil) ("rgbi:-0.5/0/0" nil) ("rgbi:0x1/0/0" nil)
                 ("rgbi:1e/0/0" nil) ("rgbi:1/2" nil) ("Rgbi:0/0/0" nil) ("rgbi:1/1/ 1" nil)
                 ("red" nil) ("" nil)))
    (check (equal (list (car row) (color-values-from-color-spec (car row))) row)))
  (check-error wrong-type-argument (color-values-from-color-spec 'red)))

;;; xfaces_color_spec_test.ol ends here
