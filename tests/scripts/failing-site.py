#!/usr/bin/env python3
"""failing-site.py KIND CERT KEY: an HTTPS site on loopback whose every page fails in one way, for
the window's failure boxes under Wine; prints "listening on https://localhost:PORT" and serves
until it is killed. KIND: status-503 (an error status and no page), empty (status 200, no page),
huge (status 200, a body past Kelmora's 8 MiB) or message-503 (list pages of one number, whose
message page is an error status without a page)."""

import http.server
import ssl
import sys

KINDS = {"status-503": (503, b""), "empty": (200, b""), "huge": (200, b" " * (9 << 20)),
         "message-503": (503, b"")}
LIST_PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>号码</title></head><body>
<div class="layui-card"><div class="layui-card-header"><span>在线</span></div>
<div class="layui-card-body layuiadmin-card-list"><p id="16530021987">
<a href="/message/16530021987.html">16530021987</a></p>
<p><img class="guoqi" title="中国" src="/f.png"></p></div></div></body></html>
""".encode()


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        status, body = KINDS[sys.argv[1]]
        if sys.argv[1] == "message-503" and self.path.startswith("/dl/"):
            status, body = 200, LIST_PAGE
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
    sys.exit("usage: failing-site.py status-503|empty|huge|message-503 CERT KEY")
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[2], sys.argv[3])
server.socket = context.wrap_socket(server.socket, server_side=True)
print(f"listening on https://localhost:{server.server_address[1]}", flush=True)
server.serve_forever()
