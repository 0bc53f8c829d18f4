;;; history.ol --- history lists, as command calls are recorded in them  -*- lexical-binding: t -*-

;; `call-interactively' records calls through `add-to-history' by name.

(defun add-to-history (history-var newelt &optional maxelt keep-all)
  "Add NEWELT to the front of the list in HISTORY-VAR; return NEWELT.
Keep at most MAXELT elements: when nil, the variable's `history-length'
property or else `history-length' when bound (t keeps all).  Unless KEEP-ALL,
an empty string or a repeat of the newest element is not added, and with
`history-delete-duplicates' older copies of NEWELT go."
  (let ((history (if (boundp history-var) (symbol-value history-var)))
        (most (or maxelt (get history-var 'history-length)
                  (if (boundp 'history-length) (symbol-value 'history-length)))))
    (if (and (not keep-all) history-delete-duplicates)
        (setq history (delete newelt history)))
    (if (or keep-all (not (or (equal newelt "") (equal newelt (car history)))))
        (setq history (cons newelt history)))
    (if (integerp most) (setq history (ntake (max most 0) history)))
    (set history-var history)
    newelt))

;;; history.ol ends here
