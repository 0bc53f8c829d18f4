;;; cmds_overwrite_test.ol --- self-insertion in overwrite mode  -*- lexical-binding: t -*-

(load (concat harness-fixtures "editing-helpers.ol") nil t)

(define-test overwrite
  (let ((char-width-table (make-char-table nil 1)))
    (set-char-table-range char-width-table #x4e2d 2)
    ;; Each row: the text, point, N, C, a setup form, then the text and point after.
    (editing-test-rows
     #'editing-test-self-insert
     '(("abc" 1 1 ?z (setq overwrite-mode 'overwrite-mode-textual) ("zbc" 2))
       ("abc" 1 2 ?z (setq overwrite-mode 'overwrite-mode-textual) ("zzc" 3))
       ("abc" 4 1 ?z (setq overwrite-mode 'overwrite-mode-textual) ("abcz" 5))
       ("ab\ncd" 3 1 ?z (setq overwrite-mode 'overwrite-mode-textual) ("abz\ncd" 4))
       ("abc" 1 1 ?\n (setq overwrite-mode 'overwrite-mode-textual) ("\nabc" 2))
       ("ab\ncd" 2 3 ?z (setq overwrite-mode 'overwrite-mode-textual) ("azzz\ncd" 5))
       ("\tX" 1 3 ?a (setq overwrite-mode 'overwrite-mode-textual) ("aaa\tX" 4)) ; the tab absorbs them
       ("\tX" 1 3 ?a (progn (setq tab-width 3) (setq overwrite-mode 'overwrite-mode-textual)) ("aaaX" 4))
       ("\x4e2d\ b" 1 1 ?z (setq overwrite-mode 'overwrite-mode-textual) ("z b" 2)) ; padding keeps b's column
       ("a\nb" 1 2 ?z (setq overwrite-mode 'overwrite-mode-binary) ("zzb" 3))
       ("abc" 3 5 ?z (setq overwrite-mode 'overwrite-mode-binary) ("abzzzzz" 8))))))

;;; cmds_overwrite_test.ol ends here
