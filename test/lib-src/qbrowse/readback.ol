;;; readback.ol --- the editor reads qbrowse's databases back  -*- lexical-binding: t -*-

;; `qbrowse-databases' (set by readback_test.sh) lists database files.  Each
;; is loaded with `load-read-function' collecting its vectors; their shapes
;; are checked, and a few fields against the fixtures' text.

(defvar qbrowse-databases nil)

(defun qb-read-all (file)
  "The objects of FILE, read by `load', in order."
  (let ((objects nil))
    (let ((load-read-function
           (lambda (stream)
             (setq objects (cons (read stream) objects))
             nil)))
      (load file nil t t))
    (nreverse objects)))

(defun qb-string-or-nil (x) (or (null x) (stringp x)))

(defun qb-member-p (m)
  (and (vectorp m) (= (length m) 11) (eq (aref m 0) 'qbrowse-ms)
       (stringp (aref m 1)) (null (aref m 2)) (integerp (aref m 3))
       (qb-string-or-nil (aref m 4)) (qb-string-or-nil (aref m 5))
       (integerp (aref m 6)) (memq (aref m 7) '(0 1 2))
       (qb-string-or-nil (aref m 8)) (qb-string-or-nil (aref m 9))
       (integerp (aref m 10))))

(defun qb-class-p (c)
  (and (vectorp c) (= (length c) 8) (eq (aref c 0) 'qbrowse-cs)
       (stringp (aref c 1)) (qb-string-or-nil (aref c 2)) (integerp (aref c 3))
       (qb-string-or-nil (aref c 4)) (qb-string-or-nil (aref c 5))
       (integerp (aref c 6)) (qb-string-or-nil (aref c 7))))

(defvar qb-classes nil "Every class record seen: (NAME . RECORD).")
(defvar qb-members nil "Every member record seen: (NAME . RECORD).")

(defun qb-tree-p (tree)
  "Non-nil when TREE has the shape of a class tree; records what it holds."
  (and (vectorp tree) (= (length tree) 11) (eq (aref tree 0) 'qbrowse-ts)
       (qb-class-p (aref tree 1))
       (progn (setq qb-classes (cons (cons (aref (aref tree 1) 1) (aref tree 1)) qb-classes)) t)
       (listp (aref tree 2))
       (let ((ok t))
         (dolist (sub (aref tree 2)) (unless (qb-tree-p sub) (setq ok nil)))
         (let ((i 3))
           (while (< i 9)
             (dolist (m (aref tree i))
               (if (qb-member-p m)
                   (setq qb-members (cons (cons (aref m 1) m) qb-members))
                 (setq ok nil)))
             (setq i (1+ i))))
         ok)
       (null (aref tree 9)) (null (aref tree 10))))

(defun qb-header-p (h)
  (and (vectorp h) (= (length h) 5) (eq (aref h 0) 'qbrowse-hs)
       (equal (aref h 1) "qbrowse 5.0") (stringp (aref h 2))
       (null (aref h 3)) (null (aref h 4))))

(define-test databases-read-back
  (check qbrowse-databases)
  (dolist (file qbrowse-databases)
    (let ((objects (qb-read-all file)))
      (check (qb-header-p (car objects)))
      (check (cdr objects))
      (dolist (tree (cdr objects))
        (check (qb-tree-p tree))))))

(defun qb-some (records name field value)
  "Non-nil when one of RECORDS, an alist by name, named NAME has VALUE in FIELD."
  (let ((found nil))
    (dolist (c records)
      (when (and (equal (car c) name) (equal (aref (cdr c) field) value))
        (setq found t)))
    found))

(define-test fields-keep-their-text
  ;; A file name holding a double quote and a backslash.
  (check (qb-some qb-classes "*Globals*" 7 "d\"ir\\x/q\"uo\\te.h"))
  ;; A regexp holding both, and one spanning a line.
  (check (qb-some qb-members "Path" 5 "  Path(const char *s = \"a\\\\b\")"))
  (check (qb-some qb-classes "S" 5 "struct\nS {"))
  ;; Scope texts and a template flag.
  (check (qb-some qb-classes "Lid" 2 "outer::inner::Box<>"))
  (check (qb-some qb-classes "Holder" 3 32)))

