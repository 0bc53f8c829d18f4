;;; process-client_test.ol --- refused and non-blocking connects, datagram peers  -*- lexical-binding: t -*-

(load (concat harness-fixtures "network-helpers.ol") nil t)

(define-test refused-connections
  (let* ((srv (make-network-process :name "gone" :server t :service t :host 'local))
         (port (process-contact srv :service)))
    (delete-process srv)
    (let ((err (condition-case e (make-network-process :name "r" :host 'local :service port) (file-error e))))
      (check (equal (nth 1 err) "make client process failed"))
      (check (equal (plist-get (nthcdr 3 err) :service) port)))
    (check-not (get-process "r"))
    ;; Without waiting: the status tells the failure.
    (let ((p (make-network-process :name "rn" :host "127.0.0.1" :service port :nowait t)))
      (check (net-wait (lambda () (eq (process-status p) 'failed))))
      (check (eq (process-status p) 'failed))))
  (net-cleanup))

(define-test nowait-connect-then-open
  (setq net-events nil)
  (let* ((srv (make-network-process :name "nw" :server t :service t :host 'local))
         (port (process-contact srv :service))
         (cli (make-network-process :name "nwc" :host 'local :service port :nowait t :sentinel #'net-sentinel)))
    (check (memq (process-status cli) '(connect open)))
    (check (net-wait (lambda () (eq (process-status cli) 'open))))
    (check (net-wait (lambda () (member (list 'sentinel "nwc" "open\n") net-events))))
    (check (equal (process-contact cli :remote) (vector 127 0 0 1 port))))
  (net-cleanup))

(define-test datagram-client-and-server
  (let* ((got nil)
         (srv (make-network-process :name "ds" :type 'datagram :server t :service t :host 'local
                                    :filter (lambda (_p s) (setq got (cons s got)))))
         (port (process-contact srv :service))
         (cli (make-network-process :name "dc" :type 'datagram :host 'local :service port :buffer "dc-buf")))
    (check (eq (process-status srv) 'open))
    ;; A server peer starts all zero until a datagram arrives.
    (check (equal (process-datagram-address srv) '(0 . [0 0 0 0 0 0 0 0 0 0 0 0 0 0])))
    (check (equal (process-datagram-address cli) (vector 127 0 0 1 port)))
    (check (equal (process-contact cli :remote) (vector 127 0 0 1 port)))
    (process-send-string cli "one")
    (check (net-wait (lambda () (equal got '("one")))))
    (let ((sender (process-datagram-address srv)))
      (check (equal (substring sender 0 4) [127 0 0 1]))
      (check (> (aref sender 4) 0))
      (check (equal (process-contact srv :remote) sender))
      ;; Replies go to the last sender.
      (process-send-string srv "back")
      (check (net-wait (lambda () (equal (net-text "dc-buf") "back")))))
    ;; The setter takes only an address of the stored length.
    (mapc (lambda (c)
      (check (equal (set-process-datagram-address cli (car c)) (nth 1 c))))
        (list (list [127 0 0 1 9] [127 0 0 1 9])
                     (list [0 0 0 0 0 0 0 1 9] nil)
                     (list "/tmp/x" nil)
                     (list [127 0 0 1 x] nil)))
    (check (equal (process-datagram-address cli) [127 0 0 1 9]))
    (let ((err (condition-case e (process-send-string srv (make-string 70000 ?x)) (file-error e))))
      (check (equal (nth 1 err) "Sending datagram"))))
  (let* ((srv (make-network-process :name "ds2" :type 'datagram :server t :service t :host 'local
                                    :remote [0 0 0 0 0 0 0 1 5]))
         (srv2 (make-network-process :name "ds3" :type 'datagram :server t :service t :host 'local
                                     :remote [127 0 0 2 5])))
    (check (equal (process-datagram-address srv) '(0 . [0 0 0 0 0 0 0 0 0 0 0 0 0 0])))
    (check (equal (process-datagram-address srv2) [127 0 0 2 5])))
  (net-cleanup))
