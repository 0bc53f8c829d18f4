;;; charset_test.ol --- defining charsets: the built-in ones, code spaces, the checks  -*- lexical-binding: t -*-

(load (expand-file-name "charset-helpers.ol" harness-fixtures) nil t)

(defun ct-registry ()
  "What a failed definition must leave as it was."
  (list (copy-sequence charset-list) (charset-priority-list) (get-unused-iso-final-char 1 94)
        (get-unused-iso-final-char 2 96)))

(define-test built-in-charsets
  (check (equal (mapcar #'charset-id-internal '(ascii iso-8859-1 unicode rerid eight-bit)) '(0 1 2 3 4)))
  (let ((order (charset-priority-list)))
    ;; Latin-1's right half follows it, as the ISO-2022 forms want.
    (check (equal (list (nth 0 order) (nth 1 order) (nth 2 order) (nth 3 order))
                  '(ascii iso-8859-1 iso-8859-1-right unicode)))
    (check (equal (nthcdr (- (length order) 2) order) '(rerid eight-bit))))
  (check (eq (iso-charset 1 94 ?B) 'ascii))
  (dolist (row '((decode-char eight-bit #x80 #x3FFF80) (decode-char eight-bit #xFF #x3FFFFF)
                 (decode-char eight-bit #x7F nil) (decode-char unicode #x10FFFF #x10FFFF)
                 (decode-char unicode #x110000 nil) (decode-char rerid #x3FFF7F #x3FFF7F)
                 (decode-char ascii #x80 nil) (decode-char iso-8859-1 #xE9 #xE9)
                 (encode-char #x3FFF80 eight-bit #x80) (encode-char #x3FFF80 rerid nil)
                 (encode-char #xE9 ascii nil) (encode-char #x110000 unicode nil)))
    (check (equal (funcall (car row) (nth 1 row) (nth 2 row)) (nth 3 row)))))

(define-test code-spaces-and-offsets
  ;; The offset method shows the code index: the character is index + offset.
  (ct-define 'ct-9494 :code-space (ct-space 33 126 33 126) :code-offset #x200000)
  (ct-define 'ct-narrow :code-space (ct-space 33 126 33 126) :min-code #x2221 :code-offset #x200000)
  (ct-define 'ct-linear :code-space (ct-space 0 255 0 255) :code-offset #x210000)
  (dolist (row '((ct-9494 #x2121 #x200000) (ct-9494 #x2221 #x20005E) (ct-9494 #x217F nil)
                 (ct-9494 #x2120 nil) (ct-9494 #x7E7E #x202283) (ct-9494 #x7F21 nil)
                 (ct-narrow #x2221 #x200000) (ct-narrow #x2121 nil) (ct-narrow #x2321 #x20005E)
                 (ct-linear #x0000 #x210000) (ct-linear #xFFFF #x21FFFF) (ct-linear #x10000 nil)))
    (check (equal (decode-char (car row) (nth 1 row)) (nth 2 row))))
  (check (= (encode-char #x20005E 'ct-9494) #x2221))
  (check (= (encode-char #x20005E 'ct-narrow) #x2321))
  (check-not (encode-char #x202284 'ct-9494))
  ;; Offset 0 over characters beyond ASCII makes the charset ASCII-compatible:
  ;; codes below #x80 are then themselves.
  (ct-define 'ct-forced :code-space (ct-space 32 255) :code-offset 0)
  (ct-define 'ct-small :code-space (ct-space 32 126) :code-offset 0)
  (check (= (decode-char 'ct-forced #x41) #x41))
  (check (= (decode-char 'ct-small #x41) #x21))
  ;; The last character may be the very last one.
  (ct-define 'ct-top :code-space (ct-space 0 254) :code-offset #x3FFF01 :supplementary-p t)
  (check (= (decode-char 'ct-top 254) #x3FFFFF)))

(define-test definition-errors-leave-the-registry
  ;; Each row: the attributes, then the error symbol and message expected.
  (let ((ok (list :code-space (ct-space 33 126) :code-offset #x200000))
        (full (ct-space 0 255 0 255 0 255 0 255)))
    (dolist (row `(((:code-space ,(ct-space 0 256) :code-offset 0) args-out-of-range)
                   ((:code-space ,(ct-space 10 5) :code-offset 0) args-out-of-range)
                   ((:code-space [0 255] :code-offset 0) args-out-of-range)
                   ((:dimension 5 ,@ok) args-out-of-range)
                   ((:min-code 32 ,@ok) args-out-of-range)
                   ((:max-code 127 ,@ok) args-out-of-range)
                   ((:code-space ,full :code-offset 0) error "Attribute :invalid-code must be specified")
                   ((:iso-final-char 47 ,@ok) error "Invalid iso-final-char: 47")
                   ((:iso-final-char 128 ,@ok) error "Invalid iso-final-char: 128")
                   ((:iso-final-char ?A ,@ok) nil)
                   ((:iso-revision 64 ,@ok) args-out-of-range)
                   ((:vomb-id 128 ,@ok) error "Invalid rerid-vomb-id: 128")
                   ((:vomb-id 256 ,@ok) error "Invalid rerid-vomb-id: 256")
                   ((:vomb-id -1 ,@ok) wrong-type-argument)
                   ((:code-space ,(ct-space 0 255) :code-offset #x3FFF01) error "Unsupported max char: 4194304")
                   ((:code-space ,(ct-space 0 255)) error "None of :code-offset, :map, :parents are specified")
                   ((:code-space ,(ct-space 0 255) :code-offset -1) wrong-type-argument)
                   ((:code-space ,(ct-space 0 255) :subset (ct-none 0 255 0)) wrong-type-argument)
                   ((:code-space ,(ct-space 0 255) :subset (ascii -1 255 0)) wrong-type-argument)
                   ((:code-space ,(ct-space 0 255) :superset (ascii (ct-none . 0))) wrong-type-argument)
                   ((:unify-map 5 ,@ok) wrong-type-argument)
                   ((:plist 5 ,@ok) wrong-type-argument)))
      (let* ((before (ct-registry))
             (err (ct-error (lambda () (apply #'ct-define 'ct-bad (car row))))))
        (if (eq (nth 1 row) nil)
            ;; The one valid row checks that the table's errors are not the helper's.
            (check (eq (iso-charset 1 94 ?A) 'ct-bad))
          (check (eq (car err) (nth 1 row)))
          (if (nth 2 row) (check (equal (nth 1 err) (nth 2 row))))
          (check (equal (ct-registry) before))
          (check-not (and (charsetp 'ct-bad) (not (eq (iso-charset 1 94 ?A) 'ct-bad))))))))
  (check-error wrong-type-argument (define-charset-internal "name" nil (ct-space 0 255) nil nil nil nil nil
                                                            nil nil nil 0 nil nil nil nil nil))
  (check-error wrong-number-of-arguments (apply #'define-charset-internal (make-list 16 nil)))
  (check-error wrong-number-of-arguments (apply #'define-charset-internal (make-list 18 nil))))

;;; charset_test.ol ends here
