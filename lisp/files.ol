;;; files.ol --- the Lisp the file code calls by name  -*- lexical-binding: t -*-

(defun make-lock-file-name (filename)
  "The lock file of FILENAME: \".#\" and its name, in its directory."
  (concat (file-name-directory filename) ".#" (file-name-nondirectory filename)))
