#!/usr/bin/env python3
"""failing-site.py KIND CERT KEY: an HTTPS site on loopback whose every page fails in one way, for
the window's failure boxes under Wine; prints "listening on https://localhost:PORT" and serves
until it is killed. KIND: status-503 (an error status and no page), empty (status 200, no page) or
huge (status 200, a body past Kelmora's 8 MiB)."""

import http.server
import ssl
import sys

KINDS = {"status-503": (503, b""), "empty": (200, b""), "huge": (200, b" " * (9 << 20))}


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        status, body = KINDS[sys.argv[1]]
        self.send_response(status)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass

    def log_message(self, *args):
        pass


if len(sys.argv) != 4 or sys.argv[1] not in KINDS:
    sys.exit("usage: failing-site.py status-503|empty|huge CERT KEY")
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[2], sys.argv[3])
server.socket = context.wrap_socket(server.socket, server_side=True)
print(f"listening on https://localhost:{server.server_address[1]}", flush=True)
server.serve_forever()
