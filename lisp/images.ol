;;; images.ol --- drawing PostScript images  -*- lexical-binding: t -*-

;; The image code calls `gs-load-image' to draw a PostScript image into the
;; pixmap it made.  The interpreter's X device finds the window and pixmap
;; in its environment and the page geometry and colours in two properties
;; of that window, and reports on the window when the page is drawn.

(defvar gs-program "gs"
  "The PostScript interpreter `gs-load-image' runs.")

(defun gs-load-image (frame spec img-width img-height window-and-pixmap-id pixel-colors)
  "Start the PostScript interpreter drawing the image SPEC on FRAME.
It draws the file of SPEC's :file, clipped to its :bounding-box, into the
IMG-WIDTH x IMG-HEIGHT pixmap named in WINDOW-AND-PIXMAP-ID, a string of
the window and pixmap ids; PIXEL-COLORS is a string of the foreground and
background pixels.  The file is a program from outside, so it runs in safe
mode and cannot open other files or run commands.  Return the process."
  (let* ((plist (cdr spec))
         (box (append (plist-get plist :bounding-box) nil))
         (file (expand-file-name (plist-get plist :file)))
         (pt-width (plist-get plist :pt-width))
         (pt-height (plist-get plist :pt-height))
         (window (car (read-from-string window-and-pixmap-id))))
    (x-change-window-property
     "GHOSTVIEW"
     (format "0 0 %d %d %d %d %f %f" (nth 0 box) (nth 1 box) (nth 2 box) (nth 3 box)
             (/ (* img-width 72.0) pt-width) (/ (* img-height 72.0) pt-height))
     frame nil nil nil window)
    (x-change-window-property "GHOSTVIEW_COLORS" (concat "Color " pixel-colors) frame nil nil nil window)
    ;; It draws on the frame's display, whichever the others use.  Safe
    ;; mode still lets it write in its temporary directory: a private one,
    ;; removed when it ends.
    (let* ((tmp (make-temp-file-internal (expand-file-name "gs" temporary-file-directory) t "" nil))
           (process-environment
            (append (list (concat "GHOSTVIEW=" window-and-pixmap-id) (concat "TMPDIR=" tmp))
                    (and (stringp (frame-parameter frame 'display))
                         (list (concat "DISPLAY=" (frame-parameter frame 'display))))
                    process-environment))
           (default-directory (file-name-directory file)))
      (make-process :name "gs" :buffer nil :noquery t :connection-type 'pipe
                    :sentinel (lambda (process _event)
                                (when (memq (process-status process) '(exit signal))
                                  (delete-directory tmp t)))
                    :command (list gs-program "-q" "-dSAFER" "-dBATCH" "-dNOPAUSE" "-sDEVICE=x11"
                                   "-dNOPLATFONTS" "--" file)))))
