"""HTTP servers on 127.0.0.1 whose clock runs a known offset ahead of the real one, for the tests
and benchmarks of korvix's server clock. Each server answers HEAD and GET on any path.

    with SkewedServer(offset=83.4) as s:          # Date runs 83.4 s ahead
        s.url                                     # http://127.0.0.1:<port>/
    SkewedServer(offset=83.4, delay=0.05)         # answers 50 ms after reading its clock
    SkewedServer(mode="404")                      # 404 Not Found, still with a Date
    SkewedServer(mode="nodate")                   # no Date header at all
    SkewedServer(mode="garbled")                  # "Date: yesterday-ish"
    SkewedServer(mode="hang")                     # accepts and never answers
    SkewedServer(mode="redirect", location=url)   # 302 to another address (its Date a day off)
    closed_port()                                 # a port nobody listens on

Run alone it serves until killed and prints its URL:  skewed_http.py --offset 83.4 [--mode 404]
"""
import argparse
import email.utils
import http.server
import socket
import sys
import threading
import time


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # keep-alive, as a shop's server would

    def log_message(self, *args):
        pass

    def date_time_string(self, timestamp=None):
        # Read once per answer, at the moment the answer is made: what a server's Date means.
        return email.utils.formatdate(time.time() + self.server.offset, usegmt=True)

    def _answer(self, body):
        srv = self.server
        if srv.mode == "hang":
            time.sleep(3600)
            return
        code = {"404": 404, "redirect": 302}.get(srv.mode, 200)
        self.send_response_only(code)
        if srv.mode == "redirect":
            # The answer that counts is the last one: this Date must not be taken.
            self.send_header("Date", email.utils.formatdate(time.time() + srv.offset + 86400, usegmt=True))
            self.send_header("Location", srv.location)
        elif srv.mode == "garbled":
            self.send_header("Date", "yesterday-ish, 99 Foo 20xx")
        elif srv.mode != "nodate":
            self.send_header("Date", self.date_time_string())
        if srv.delay:
            time.sleep(srv.delay)
        data = b"korvix clock test\n"
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if body:
            self.wfile.write(data)

    def do_HEAD(self):
        self._answer(False)

    def do_GET(self):
        self._answer(True)


class _Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


class SkewedServer:
    def __init__(self, offset=0.0, mode="date", delay=0.0, location=None):
        self.httpd = _Server(("127.0.0.1", 0), _Handler)
        self.httpd.offset, self.httpd.mode, self.httpd.delay = offset, mode, delay
        self.httpd.location = location
        self.offset = offset
        self.port = self.httpd.server_address[1]
        self.url = "http://127.0.0.1:%d/" % self.port
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.httpd.shutdown()
        self.httpd.server_close()


def closed_port():
    """A port on 127.0.0.1 that was free a moment ago and has no listener."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


if __name__ == "__main__":
    p = argparse.ArgumentParser()
    p.add_argument("--offset", type=float, default=0.0)
    p.add_argument("--mode", default="date")
    p.add_argument("--delay", type=float, default=0.0)
    a = p.parse_args()
    with SkewedServer(a.offset, a.mode, a.delay) as s:
        print(s.url, flush=True)
        try:
            while True:
                time.sleep(3600)
        except KeyboardInterrupt:
            sys.exit(0)
