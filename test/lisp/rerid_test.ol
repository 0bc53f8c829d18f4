;;; rerid_test.ol --- what the program says of its own build  -*- lexical-binding: t -*-

(defun rerid-test-words (string)
  "The space-separated words of STRING, read as the elements of a list."
  (mapcar #'symbol-name (car (read-from-string (concat "(" string ")")))))

(define-test configuration-constants
  (let ((features (rerid-test-words system-configuration-features)))
    ;; Only what the build has: no window system, image or font library.
    (check-not (delq nil (mapcar (lambda (f) (car (member f features)))
                                 '("X11" "XFT" "PNG" "JPEG" "TIFF" "XPM" "FREETYPE" "XIM"
                                   "XDBE" "TOOLKIT_SCROLL_BARS" "KORVA"))))
    (check (equal (delq nil (mapcar (lambda (f) (car (member f features)))
                                    '("PDUMPER" "MODULES" "THREADS" "ZLIB" "ACL")))
                  '("PDUMPER" "MODULES" "THREADS" "ZLIB" "ACL")))
    ;; The libraries loaded on first use are claimed exactly when they load.
    (check (eq (and (member "SQLITE3" features) t) (sqlite-available-p)))
    (check (eq (and (member "LIBXML2" features) t) (libxml-available-p))))
  (check (stringp system-configuration))
  (check-not (equal system-configuration "sparc64-sun-solaris2.10"))
  (let ((first (car (rerid-test-words system-configuration-options))))
    (check (equal (substring first 0 19) "-DCMAKE_BUILD_TYPE="))))

;;; rerid_test.ol ends here
