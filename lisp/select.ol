;;; select.ol --- the window system's selections and drops  -*- lexical-binding: t -*-

;; Owning and reading X selections (PRIMARY follows the active region
;; through the command loop, CLIPBOARD follows kills and copies), the
;; converters that answer other programs' requests, yanking newer text
;; another program put on the clipboard, and the drops of text and files
;; other programs make on a frame (XDND).

(defun select--frame ()
  "An X frame to own and read selections with: the selected one when it is
on X, else the first live X frame, else nil."
  (if (eq (framep (selected-frame)) 'x)
      (selected-frame)
    (let ((frames (frame-list)) (found nil))
      (while (and frames (not found))
        (if (eq (framep (car frames)) 'x) (setq found (car frames)))
        (setq frames (cdr frames)))
      found)))

(defvar select--file-names nil
  "(SELECTION . FILE) for each selection owned with text of a visited file.")

(defun gui-set-selection (type data)
  "Make DATA, a string, the value of the selection TYPE (a symbol such as
`PRIMARY' or `CLIPBOARD') for other programs; nil gives TYPE up.
Without a window system nothing happens.  Returns DATA."
  (let ((frame (select--frame)))
    (when frame
      (setq select--file-names (assq-delete-all type select--file-names))
      (if (null data)
          (x-disown-selection-internal type nil frame)
        (x-own-selection-internal type data frame)
        (when buffer-file-name
          (push (cons type buffer-file-name) select--file-names)))))
  data)

(defun select--matches-p (regexp string)
  "Whether REGEXP matches in STRING, the match data left as it was: requests
are served inside any wait, between a search and the use of its match."
  (let ((saved (match-data)))
    (prog1 (and (string-match regexp string) t)
      (set-match-data saved))))

(defconst select--decodings
  '((UTF8_STRING . utf-8-unix) (COMPOUND_TEXT . compound-text-unix) (STRING . iso-latin-1-unix))
  "How the text of each type another program sends is decoded.")

(defun select--decode (data data-type)
  "DATA, a selection's value read in the form DATA-TYPE, as text when it is."
  (if (and (stringp data) (> (length data) 0))
      (let ((coding (if (select--matches-p "charset=utf-8" (symbol-name data-type))
                        'utf-8-unix
                      (cdr (assq (get-text-property 0 'foreign-selection data) select--decodings)))))
        (cond ((null coding) data)
              ;; Bytes that stand for themselves in every coding: the text
              ;; as it came, a scan being far cheaper than decoding.
              ((not (select--matches-p "[\e\200-\377]" data))
               (set-text-properties 0 (length data) nil data)
               data)
              (t (decode-coding-string data coding t))))
    data))

(defun gui-get-selection (&optional type data-type)
  "The value of the selection TYPE (default `PRIMARY') in the form DATA-TYPE
\(default `STRING'), text decoded; nil when there is none or no window system."
  (let ((frame (select--frame)) (data-type (or data-type 'STRING)))
    (when frame
      (select--decode (x-get-selection-internal (or type 'PRIMARY) data-type nil frame) data-type))))

(defun select--clipboard-text ()
  "The text on the clipboard, the most capable form first; nil when none."
  (let ((types '(UTF8_STRING STRING)) (text nil))
    (while (and types (not text))
      (setq text (condition-case nil (gui-get-selection 'CLIPBOARD (car types)) (error nil)))
      (unless (stringp text) (setq text nil))
      (setq types (cdr types)))
    text))

;;; The kill ring and the clipboard

(defvar select--last-text nil
  "The text last put on the clipboard or taken from it.")

(defun gui-select-text (text)
  "Put TEXT on the clipboard for other programs."
  (setq select--last-text text)
  (gui-set-selection 'CLIPBOARD text))

(defun gui-selection-value ()
  "Text another program put on the clipboard since the last kill or yank, or nil."
  (let ((frame (select--frame)))
    (when (and frame (not (x-selection-owner-p 'CLIPBOARD frame)))
      (let ((text (select--clipboard-text)))
        (when (and text (> (length text) 0) (not (equal text select--last-text)))
          (setq select--last-text text))))))

(setq interprogram-cut-function #'gui-select-text)
(setq interprogram-paste-function #'gui-selection-value)

(defun clipboard-yank ()
  "Insert the clipboard's text before point, the mark at its start.
Without a window system, or with nothing on the clipboard, the newest kill."
  (interactive "*")
  (push-mark nil t)
  (insert (or (and (select--frame) (select--clipboard-text))
              (current-kill 0)))
  (setq this-command 'yank)
  nil)

;;; Answering other programs

(defun select--ascii-p (text)
  "Non-nil when TEXT needs no encoding: its bytes are its characters."
  (= (string-bytes text) (length text)))

(defun select--encode (text coding)
  "TEXT as bytes in CODING; text of single-byte characters as it is."
  (if (select--ascii-p text) text (encode-coding-string text coding t)))

(defun select--text-converter (type coding)
  "A converter answering the text of a string value as TYPE, in CODING."
  (lambda (_selection _target value)
    (and (stringp value) (cons type (select--encode value coding)))))

(defconst select--beyond-latin-1 (format "[^%c-%c]" 0 255)
  "A pattern matching a character that Latin-1 lacks.")

(defun select--convert-text (_selection _target value)
  "TEXT: Latin-1 text as STRING, other text as COMPOUND_TEXT."
  (and (stringp value)
       (if (not (select--matches-p select--beyond-latin-1 value))
           (cons 'STRING (select--encode value 'iso-latin-1-unix))
         (cons 'COMPOUND_TEXT (encode-coding-string value 'compound-text-unix t)))))

(defun select--convert-length (_selection _target value)
  (and (stringp value) (cons 'INTEGER (string-bytes value))))

(defun select--convert-delete (selection _target _value)
  "DELETE: the requestor took the text; the selection is given up."
  (x-disown-selection-internal selection)
  'NULL)

(defun select--convert-file-name (selection _target _value)
  (let ((file (cdr (assq selection select--file-names))))
    (and file (cons 'FILE_NAME (encode-coding-string file (or file-name-coding-system 'utf-8-unix) t)))))

(defun select--convert-targets (selection _target _value)
  "TARGETS: what the converters and the native code answer."
  (let ((targets (list 'TIMESTAMP 'MULTIPLE)))
    (dolist (entry selection-converter-alist)
      (unless (or (memq (car entry) targets)
                  (and (eq (car entry) 'FILE_NAME) (not (assq selection select--file-names))))
        (push (car entry) targets)))
    (cons 'ATOM (apply #'vector (nreverse targets)))))

(setq selection-converter-alist
      (list (cons 'TARGETS #'select--convert-targets)
            (cons 'UTF8_STRING (select--text-converter 'UTF8_STRING 'utf-8-unix))
            (cons (intern "text/plain;charset=utf-8")
                  (select--text-converter (intern "text/plain;charset=utf-8") 'utf-8-unix))
            (cons 'STRING (select--text-converter 'STRING 'iso-latin-1-unix))
            (cons 'TEXT #'select--convert-text)
            (cons 'COMPOUND_TEXT (select--text-converter 'COMPOUND_TEXT 'compound-text-unix))
            (cons 'LENGTH #'select--convert-length)
            (cons 'DELETE #'select--convert-delete)
            (cons 'FILE_NAME #'select--convert-file-name)
            (cons 'NULL (lambda (_selection _target _value) 'NULL))))

;;; Drops

(defconst select--dnd-text-types
  '(UTF8_STRING text/plain\;charset=utf-8 STRING TEXT text/plain COMPOUND_TEXT)
  "The types of dropped text, the preferred first.")

(defvar select--dnd-offer nil
  "The drag another program has over a frame: (SOURCE TYPES), or nil.")

(defun select--window-id (frame)
  "FRAME's top-level X window, a number."
  (string-to-number (frame-parameter frame 'outer-window-id)))

(defun select-set-up-frame-drops (&optional frame)
  "Make FRAME (default the selected frame), when on X, take drops by XDND."
  (let ((frame (or frame (selected-frame))))
    (when (and (eq (framep frame) 'x) (not (frame-parameter frame 'select--drops)))
      (dolist (name '("XdndEnter" "XdndPosition" "XdndLeave" "XdndDrop"))
        (x-register-dnd-atom name frame))
      (x-change-window-property "XdndAware" '(5) frame "ATOM" 32 t)
      (modify-frame-parameters frame '((select--drops . t))))))

(push #'select-set-up-frame-drops post-command-hook)

(defun select--drop-type (types)
  "The type of TYPES a drop is taken in: a file list, else the best text."
  (if (memq 'text/uri-list types)
      'text/uri-list
    (let ((wanted select--dnd-text-types) (found nil))
      (while (and wanted (not found))
        (if (memq (car wanted) types) (setq found (car wanted)))
        (setq wanted (cdr wanted)))
      found)))

(defun select--uri-files (text)
  "The local file names of the file: URIs in the uri-list TEXT."
  (let ((files nil) (start 0))
    (while (string-match "file://[^/\r\n]*\\(/[^\r\n]*\\)" text start)
      (let ((path (substring text (match-beginning 1) (match-end 1))))
        (setq start (match-end 0))
        (while (string-match "%\\([0-9A-Fa-f][0-9A-Fa-f]\\)" path)
          (setq path (concat (substring path 0 (match-beginning 0))
                             (unibyte-string (string-to-number (substring path (match-beginning 1) (match-end 1)) 16))
                             (substring path (match-end 0)))))
        (push (decode-coding-string path (or file-name-coding-system 'utf-8-unix) t) files)))
    (nreverse files)))

(defun select--insert-drop (position data)
  "Insert the text DATA at POSITION, an event position, in its window."
  (let ((window (car position)) (pos (nth 1 position)))
    (when (windowp window)
      (select-window window)
      (when (integerp pos) (goto-char pos)))
    (barf-if-buffer-read-only)
    (push-mark nil t)
    (insert data)))

(defun select--visit-drop (position files)
  (let ((window (car position)))
    (if (windowp window) (select-window window)))
  (dolist (file files) (find-file file)))

(defun select--xdnd-message (position name frame data)
  "Act on the XDND message NAME with DATA, a vector of five items, on FRAME."
  (let ((source (aref data 0)) (ours (select--window-id frame)))
    (cond
     ((equal name "XdndEnter")
      (let* ((flags (aref data 1))
             (types (if (= (logand flags 1) 1)
                        (append (x-window-property "XdndTypeList" frame "ATOM" source nil t) nil)
                      (let ((found nil))
                        (dolist (i '(2 3 4))
                          (unless (= (aref data i) 0)
                            (push (intern (x-get-atom-name (aref data i) frame)) found)))
                        (nreverse found)))))
        (setq select--dnd-offer (list source (if (symbolp types) (list types) types)))))
     ((equal name "XdndPosition")
      (let ((type (and select--dnd-offer (select--drop-type (nth 1 select--dnd-offer)))))
        (x-send-client-message frame source frame "XdndStatus" 32
                               (list ours (if type 3 2) 0 0 (if type "XdndActionCopy" 0)))))
     ((equal name "XdndLeave") (setq select--dnd-offer nil))
     ((equal name "XdndDrop")
      (let* ((offer select--dnd-offer)
             (type (and offer (select--drop-type (nth 1 offer))))
             (done nil))
        (setq select--dnd-offer nil)
        (unwind-protect
            (when type
              (let ((value (x-get-selection-internal 'XdndSelection type (aref data 2) frame)))
                (when (stringp value)
                  ;; File names are bytes in their own coding, escaped.
                  (if (eq type 'text/uri-list)
                      (select--visit-drop position (select--uri-files value))
                    (select--insert-drop position (select--decode value type)))
                  (setq done t))))
          (x-send-client-message frame source frame "XdndFinished" 32
                                 (list ours (if done 1 0) (if done "XdndActionCopy" 0)))))))))

(defun select-handle-drop (event)
  "Act on EVENT, a message of another program's drag over one of the
frames: text dropped is inserted where it was let go, files are visited."
  (interactive "e")
  (let ((position (nth 1 event)) (arg (nth 2 event)))
    (when (and (vectorp arg) (= (length arg) 4) (vectorp (aref arg 3)))
      (select--xdnd-message position (aref arg 0) (aref arg 1) (aref arg 3)))))

;;; select.ol ends here
