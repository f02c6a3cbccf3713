#!/usr/bin/python3
"""A pyftpdlib server on a free loopback port for the test suite.

Usage: pyftpd_server.py ROOT USER PASSWORD [READONLY_SUBFOLDER...]
Listens on 127.0.0.1, or on the address in QUILLON_LISTEN (for example ::1). With
QUILLON_TLS_CERT naming a PEM file (certificate and key), control and data connections
must use explicit TLS. QUILLON_THROTTLE limits each data connection to that many bytes a
second, both ways. QUILLON_LOG names the file to log to.
Prints the port on the first line of standard output once it listens.
"""
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    root, user, password = sys.argv[1:4]
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elradfmwMT")
    # Folders where the user may list and read but change nothing, for refusal tests.
    for sub in sys.argv[4:]:
        authorizer.override_perm(user, os.path.join(root, sub), perm="elr", recursive=True)

    handler = FTPHandler
    cert = os.environ.get("QUILLON_TLS_CERT")
    if cert:
        from pyftpdlib.handlers import TLS_FTPHandler

        handler = TLS_FTPHandler
        handler.certfile = cert
        handler.tls_control_required = True
        handler.tls_data_required = True
    throttle = int(os.environ.get("QUILLON_THROTTLE", "0"))
    if throttle > 0:
        from pyftpdlib.handlers import ThrottledDTPHandler

        ThrottledDTPHandler.read_limit = throttle
        ThrottledDTPHandler.write_limit = throttle
        handler.dtp_handler = ThrottledDTPHandler
    handler.authorizer = authorizer
    handler.banner = "pyftpdlib test server ready."
    handler.use_sendfile = throttle <= 0
    # QUILLON_LOG: the server's log, with a line per transfer ("STOR ... completed=0").
    log = os.environ.get("QUILLON_LOG")
    if log:
        logging.basicConfig(filename=log, level=logging.INFO)
    else:
        logging.basicConfig(level=logging.WARNING)
    server = FTPServer((os.environ.get("QUILLON_LISTEN", "127.0.0.1"), 0), handler)
    print(server.address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
