#!/usr/bin/python3
"""A pyftpdlib server on a free loopback port for the test suite.

Usage: pyftpd_server.py ROOT USER PASSWORD [READONLY_SUBFOLDER...]
Listens on 127.0.0.1, or on the address in QUILLON_LISTEN (for example ::1). With
QUILLON_TLS_CERT naming a PEM file (certificate and key), control and data connections
must use explicit TLS. QUILLON_THROTTLE limits each data connection to that many bytes a
second, both ways. QUILLON_REST=missing leaves restarts (REST) out; QUILLON_REST=ignored
answers them but sends every file from its start, as a broken server does.
QUILLON_APPE=missing leaves APPE out. QUILLON_NO_RENAME names a folder where files may be
written but not renamed. QUILLON_IDLE_TIMEOUT closes a control connection idle that many
seconds (with "421 Control connection timed out.").
QUILLON_LOG names the file to log to.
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
    # A folder whose files may be listed but not read (550 on RETR).
    unreadable = os.environ.get("QUILLON_UNREADABLE")
    if unreadable:
        os.makedirs(os.path.join(root, unreadable), exist_ok=True)
        authorizer.override_perm(user, os.path.join(root, unreadable), perm="el", recursive=True)
    no_rename = os.environ.get("QUILLON_NO_RENAME")
    if no_rename:
        os.makedirs(os.path.join(root, no_rename), exist_ok=True)
        authorizer.override_perm(user, os.path.join(root, no_rename), perm="elradmwMT", recursive=True)
    # A folder that may be entered but not listed (550 on LIST and MLSD).
    unlistable = os.environ.get("QUILLON_UNLISTABLE")
    if unlistable:
        os.makedirs(os.path.join(root, unlistable), exist_ok=True)
        authorizer.override_perm(user, os.path.join(root, unlistable), perm="e", recursive=True)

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
    rest = os.environ.get("QUILLON_REST")
    if rest == "missing":
        handler.proto_cmds = {k: v for k, v in handler.proto_cmds.items() if k != "REST"}
    elif rest == "ignored":

        class IgnoresRestart(handler):
            def ftp_REST(self, line):
                self.respond("350 Restarting at %s." % line)

        handler = IgnoresRestart
    if os.environ.get("QUILLON_APPE") == "missing":
        handler.proto_cmds = {k: v for k, v in handler.proto_cmds.items() if k != "APPE"}
    idle = int(os.environ.get("QUILLON_IDLE_TIMEOUT", "0"))
    if idle > 0:
        handler.timeout = idle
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
    # Left to itself, the loop sleeps until the next socket event once a command has pushed the
    # idle timer back, and the timer never fires: wake it up often while one is set.
    server.serve_forever(timeout=0.2 if idle > 0 else None)


if __name__ == "__main__":
    main()
