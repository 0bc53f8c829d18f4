;;; rerid_test.ol --- what the program says of its own build  -*- lexical-binding: t -*-

(defun rerid-test-words (string)
  "The space-separated words of STRING."
  (let ((words nil) (start 0) (i 0))
    (while (<= i (length string))
      (when (or (= i (length string)) (= (aref string i) ?\s))
        (when (> i start) (push (substring string start i) words))
        (setq start (1+ i)))
      (setq i (1+ i)))
    (nreverse words)))

(define-test configuration-constants
  (let ((features (rerid-test-words system-configuration-features)))
    ;; Only what the build has: no window system, image or font library.
    (dolist (absent '("X11" "XFT" "PNG" "JPEG" "TIFF" "XPM" "FREETYPE" "XIM" "XDBE"
                      "TOOLKIT_SCROLL_BARS" "KORVA"))
      (check-not (member absent features)))
    (dolist (present '("PDUMPER" "MODULES" "THREADS" "ZLIB" "ACL"))
      (check (member present features)))
    ;; The libraries loaded on first use are claimed exactly when they load.
    (check (eq (and (member "SQLITE3" features) t) (sqlite-available-p)))
    (check (eq (and (member "LIBXML2" features) t) (libxml-available-p))))
  (check (stringp system-configuration))
  (check-not (equal system-configuration "sparc64-sun-solaris2.10"))
  (let ((first (car (rerid-test-words system-configuration-options))))
    (check (equal (substring first 0 19) "-DCMAKE_BUILD_TYPE="))))

;;; rerid_test.ol ends here
