;;; keys_test.ol --- what X's function keys and terminals' escape sequences read as  -*- lexical-binding: t -*-

;; Events are read through the key-sequence reader as typed: from
;; `unread-command-events', through `input-decode-map' and the function-key
;; maps, looked up in the global map.

(defun keys-test-read (events &optional decode)
  "The key sequence EVENTS read as, with DECODE as `input-decode-map'."
  (let ((unread-command-events events)
        (input-decode-map (or decode (make-sparse-keymap))))
    (read-key-sequence-vector nil)))

(define-test x-function-keys-act-as-their-characters
  ;; (EVENT READ-AS); Escape begins a Meta key, so a key follows it.
  (check (equal (keys-test-read '(escape ?f)) [?\e ?f]))
  (dolist (row '((return [?\r]) (tab [?\t]) (backspace [?\d]) (linefeed [?\n])
                 (kp-enter [?\r]) (kp-1 [?1]) (kp-0 [?0]) (kp-add [?+]) (kp-subtract [?-])
                 (kp-multiply [?*]) (kp-divide [?/]) (kp-decimal [?.]) (kp-separator [?,])
                 (kp-equal [?=]) (M-backspace [?\M-\d]) (M-return [?\M-\r])
                 (kp-home [home]) (kp-next [next]) (C-kp-right [C-right])
                 (S-tab [backtab]) (iso-lefttab [backtab]) (S-iso-lefttab [backtab])
                 ;; The Delete key is a key of its own, bound to delete forward.
                 (delete [delete]) (deletechar [deletechar])
                 ;; A shifted motion key with no binding reads as the plain one.
                 (S-kp-left [left])))
    (check (equal (list (car row) (keys-test-read (list (car row)))) row)))
  (check (eq (key-binding [delete]) 'delete-forward-char))
  (check (eq (key-binding "\r") 'newline))
  ;; A binding of the function key itself wins.
  (let ((overriding-local-map (make-sparse-keymap)))
    (define-key overriding-local-map [return] 'ignore)
    (check (equal (keys-test-read '(return)) [return]))
    (check (equal (keys-test-read '(backspace)) [?\d]))))

(defun keys-test-bytes (sequence)
  (append sequence nil))

(define-test terminal-escape-sequences-read-as-keys
  (let ((decode (keys-set-up-terminal-keys (make-sparse-keymap))))
    ;; (SEQUENCE KEY): every family of modified key, and Home and End as
    ;; the terminals of the xterm and screen families send them.
    (dolist (row '(("\e[1;5C" C-right) ("\e[1;5D" C-left) ("\e[1;2A" S-up) ("\e[1;3B" M-down)
                   ("\e[1;6C" C-S-right) ("\e[1;4D" M-S-left) ("\e[1;7A" C-M-up)
                   ("\e[1;8B" C-M-S-down) ("\e[1;5H" C-home) ("\e[1;5F" C-end)
                   ("\e[1;2P" S-f1) ("\e[1;5S" C-f4) ("\e[2;5~" C-insert) ("\e[3;2~" S-delete)
                   ("\e[3;5~" C-delete) ("\e[5;5~" C-prior) ("\e[6;3~" M-next)
                   ("\e[15;2~" S-f5) ("\e[21;5~" C-f10) ("\e[24;8~" C-M-S-f12)
                   ("\e[1~" home) ("\e[4~" end) ("\e[7~" home) ("\e[8~" end)
                   ("\eOH" home) ("\eOF" end)))
      (check (equal (list (car row) (lookup-key decode (car row)))
                    (list (car row) (vector (nth 1 row))))))
    ;; Read through: a shifted arrow with no binding of its own moves, selecting.
    (check (equal (keys-test-read (keys-test-bytes "\e[1;5C") decode) [C-right]))
    (check (equal (keys-test-read (keys-test-bytes "\e[1;2A") decode) [up]))
    (check this-command-keys-shift-translated))
  ;; What the terminal's own entry says stays, and a sequence whose start
  ;; is a key of its own is left alone.
  (let ((decode (make-sparse-keymap)))
    (define-key decode "\e[1~" [begin])
    (define-key decode "\e[2" [f20])
    (keys-set-up-terminal-keys decode)
    (check (equal (lookup-key decode "\e[1~") [begin]))
    (check (equal (lookup-key decode "\e[2;5~") 3))
    (check (equal (lookup-key decode "\e[4~") [end])))
  ;; The Home key of a terminal with no entry for it moves, never inserts.
  (switch-to-buffer (get-buffer-create "keys-test"))
  (erase-buffer)
  (insert "abc")
  (let ((unread-command-events (keys-test-bytes "\e[1~"))
        (input-decode-map (keys-set-up-terminal-keys (make-sparse-keymap))))
    (command-execute (key-binding (read-key-sequence-vector nil))))
  (check (equal (list (buffer-string) (point)) '("abc" 1))))
