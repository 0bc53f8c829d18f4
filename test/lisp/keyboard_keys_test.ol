;;; keyboard_keys_test.ol --- reading key sequences and the command keys  -*- lexical-binding: t -*-

;; Bytes typed at a batch rerid come from its standard input: those cases
;; run a child whose input is a file holding them.  Other events are given
;; through `unread-command-events', as (t . EVENT) so that they count as typed.

(load (concat harness-fixtures "keys-helpers.ol") nil t)
(load (concat harness-fixtures "minibuf-helpers.ol") nil t)

(defun kk--child (bytes form)
  "The value of FORM evaluated by a batch rerid reading BYTES as typed keys.
An error in the child gives (error ERROR-DATA)."
  (let ((input (make-temp-file-internal
                (expand-file-name "keys" (or temporary-file-directory "/tmp/")) nil "" nil))
        (program (list 'prin1 (list 'condition-case 'err form
                                    '(error (list 'error err))))))
    (let ((coding-system-for-write 'no-conversion))
      (write-region bytes nil input nil 'silent))
    (unwind-protect
        (save-current-buffer
          (set-buffer (get-buffer-create " kk-child"))
          (erase-buffer)
          (call-process (expand-file-name invocation-name invocation-directory) input t nil
                        "--batch" "--eval" (prin1-to-string program))
          (car (read-from-string (buffer-string))))
      (delete-file input))))

(define-test typed-sequences
  ;; Each row: typed bytes, the setup, what the child returns, and that result.
  (dolist (row
           '(;; A prefix key and the key that completes it.
             ("\C-x\C-fq" (define-key global-map "\C-x\C-f" 'find)
              (list (read-key-sequence nil) (this-command-keys) (this-single-command-keys))
              ("\C-x\C-f" "\C-x\C-f" [24 6]))
             ;; An escape sequence decoded before lookup; the raw bytes are kept.
             ("\e[Aq" (progn (define-key input-decode-map "\e[A" [up]) (define-key global-map [up] 'up))
              (list (read-key-sequence nil) (this-single-command-raw-keys) (this-command-keys-vector))
              ([up] [27 91 65] [up]))
             ;; local-function-key-map: only for an unbound last key.
             ("aq" (progn (define-key local-function-key-map "a" [f5]) (define-key global-map [f5] 'five)
                          (define-key global-map "a" 'self))
              (read-key-sequence nil) "a")
             ("aq" (progn (define-key local-function-key-map "a" [f5]) (define-key global-map [f5] 'five)
                          (define-key global-map "a" nil))
              (list (read-key-sequence nil) (this-single-command-raw-keys)) ([f5] [97]))
             ;; key-translation-map applies over a binding, by keys or by a function,
             ;; which sees the keys it replaces.
             ("xq" (progn (define-key key-translation-map "x" "y") (define-key global-map "x" 'ex)
                          (define-key global-map "y" 'why))
              (read-key-sequence nil) "y")
             ("\C-czq" (progn (define-key key-translation-map "\C-cz"
                                (lambda (prompt) (setq seen (list prompt current-key-remap-sequence)) [f6]))
                              (defvar seen nil) (define-key global-map [f6] 'six))
              (list (read-key-sequence "P: ") seen) ([f6] ("P: " [3 122])))
             ;; A translation function must give keys.
             ("zq" (progn (defun kk-bad (_prompt) 42) (define-key key-translation-map "z" 'kk-bad))
              (read-key-sequence nil) (error (error "Function returns invalid key sequence" kk-bad)))
             ;; Upper case falls back to lower case unless told otherwise (the
             ;; default keys bind "A" itself, so the rows unbind it).
             ("Aq" (progn (define-key global-map "A" nil) (define-key global-map "a" 'self))
              (list (read-key-sequence nil) this-command-keys-shift-translated) ("a" t))
             ("Aq" (progn (define-key global-map "A" nil) (define-key global-map "a" 'self))
              (list (read-key-sequence nil nil t) this-command-keys-shift-translated) ("A" nil))
             ("Aq" (progn (define-key global-map "A" nil) (define-key global-map "a" 'self)
                          (setq translate-upper-case-key-bindings nil))
              (list (read-key-sequence nil) this-command-keys-shift-translated) ("A" nil))
             ;; Nothing bound either way: the key comes back as typed.
             ("Aq" (progn (define-key global-map "A" nil) (define-key global-map "a" nil))
              (list (read-key-sequence nil) this-command-keys-shift-translated) ("A" nil))))
    (let ((bytes (car row)) (setup (nth 1 row)) (form (nth 2 row)))
      (check (equal (list bytes (kk--child bytes (list 'progn setup form))) (list bytes (nth 3 row)))))))

(define-test too-long-sequence
  ;; Thirty prefix keys: the error comes before a 31st event is read, so
  ;; the next byte is still there to be read.
  (let ((bytes (concat (make-string 30 ?a) "b")))
    (check (equal (kk--child bytes
                             '(let ((m (make-sparse-keymap)))
                                (define-key m "a" m)
                                (use-global-map m)
                                (list (condition-case e (read-key-sequence nil) (error e))
                                      (length (this-single-command-raw-keys))
                                      (progn (use-global-map (let ((k (make-sparse-keymap)))
                                                               (define-key k "b" 'bee) k))
                                             (read-key-sequence nil)))))
                  '((error "Key sequence too long") 30 "b"))))
  ;; A translation that would make the sequence longer than the buffer.
  (let ((map (kk--keymap "a" 'ay)) (key-translation-map (kk--keymap "a" (make-vector 30 ?b))))
    (check (equal (condition-case e (kk--read map '(?a)) (error e)) '(error "Key sequence too long")))))

(defvar executing-kbd-macro)

(define-test end-of-executing-macro
  ;; A macro at its end gives the empty sequence, unless events were put back.
  (kk--with-global-map
   (kk--keymap "a" 'ay)
   (lambda ()
     (let ((executing-kbd-macro ""))
       (check (equal (read-key-sequence nil) ""))
       (let ((unread-command-events (list (cons t ?a))))
         (check (equal (read-key-sequence nil) "a")))))))

(define-test command-keys
  (kk--with-global-map
   (kk--keymap "\C-x\C-f" 'find [f1] 'help)
   (lambda ()
     (let ((unread-command-events (list (cons t ?\C-x) (cons t ?\C-f) (cons t 'f1))))
       (check (equal (read-key-sequence nil) "\C-x\C-f"))
       (check (equal (this-command-keys) "\C-x\C-f"))
       (check (equal (this-command-keys-vector) [24 6]))
       ;; CONTINUE-ECHO keeps the keys read so far; the single-command keys start afresh.
       (check (equal (read-key-sequence nil t) [f1]))
       (check (equal (this-command-keys) [24 6 f1]))
       (check (equal (this-single-command-keys) [f1]))
       (check (equal (this-single-command-raw-keys) [f1])))))
  ;; Clearing, with and without KEEP-RECORD.
  (dolist (keep '(nil t))
    (set--this-command-keys "ab")
    (check (equal (list keep (clear-this-command-keys keep) (this-command-keys) (this-command-keys-vector))
                  (list keep nil "" []))))
  ;; Without KEEP-RECORD the lossage goes too, and recording starts afresh.
  (kk--with-global-map
   (kk--keymap "a" 'ay "b" 'bee)
   (lambda ()
     (let ((unread-command-events (list (cons t ?a))))
       (read-key-sequence nil))
     (clear-this-command-keys t)
     (check (equal (aref (recent-keys) (1- (length (recent-keys)))) ?a))
     (clear-this-command-keys)
     (check (equal (recent-keys) []))
     (let ((unread-command-events (list (cons t ?b))))
       (read-key-sequence nil))
     (check (equal (recent-keys) [?b]))))
  ;; A first byte 248 stands for M-x; the single-command keys start at the first.
  (set--this-command-keys "\370a\370")
  (check (equal (this-command-keys-vector) (vector (+ ?x (ash 1 27)) ?a 248)))
  (check (equal (this-single-command-keys) (vector (+ ?x (ash 1 27)) ?a 248)))
  (check (equal (this-command-keys) (vector (+ ?x (ash 1 27)) ?a 248)))
  (check-error wrong-type-argument (set--this-command-keys [?a]))
  (check-error wrong-type-argument (read-key-sequence 'prompt)))

(define-test minibuffer-keeps-the-command-keys
  ;; What a minibuffer read does to the command keys is undone when it ends.
  (set--this-command-keys "ab")
  (mb--read (lambda () (set--this-command-keys "inner")) "P: ")
  (check (equal (this-command-keys) "ab")))

;;; keyboard_keys_test.ol ends here
