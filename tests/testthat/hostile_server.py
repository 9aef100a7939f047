"""A web server that misbehaves on purpose, for the fetch tests and the
memory benchmark. It listens on 127.0.0.1 only, prints its port on the first
line of standard output, and exits by itself after --lifetime seconds.

Each site is a host name under .localhost, and the name picks the
behaviour (bomb-64.localhost:PORT is a gzip body that decodes to 64 MiB).
Everything is generated here; nothing is read from outside.
"""

import argparse
import gzip
import http.server
import re
import socketserver
import sys
import threading
import time
import zlib

BODY = b"User-agent: *\nDisallow: /private\n"
_counts = {}
_count_lock = threading.Lock()
_bombs = {}
_bomb_lock = threading.Lock()


def bomb(mib):
    """A gzip stream of `mib` MiB of rules: about 1000 times smaller."""
    with _bomb_lock:
        if mib not in _bombs:
            block = (b"Disallow: /x\n" * 80660)[: 1 << 20]
            z = zlib.compressobj(9, zlib.DEFLATED, 31)
            parts = [z.compress(BODY)]
            parts += [z.compress(block) for _ in range(mib)]
            parts.append(z.flush())
            _bombs[mib] = b"".join(parts)
        return _bombs[mib]


def half_gzip():
    whole = gzip.compress(BODY + b"Disallow: /after-the-cut\n" * 400)
    return whole[: len(whole) // 2]


def corrupt_gzip():
    whole = bytearray(gzip.compress(BODY * 50))
    for i in range(20, 40):
        whole[i] ^= 0x5A
    return bytes(whole)


_resume = {}
_resume_lock = threading.Lock()
FILES = None


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def resume(self):
        """/resume/MODE/KEY/A[/B]: archive file A (from --files) cut after
        half its bytes on the first request; a resume then gets what MODE
        says. /resume-log/MODE/KEY lists the Range and If-Range of each
        request."""
        parts = self.path.split("/")[2:]
        if self.path.startswith("/resume-log/"):
            with _resume_lock:
                seen = _resume.get(tuple(parts[:2]), [])
            return self.send(200, "\n".join(seen).encode())
        mode, key, names = parts[0], parts[1], parts[2:]
        with _resume_lock:
            seen = _resume.setdefault((mode, key), [])
            seen.append("%s|%s" % (self.headers.get("Range", ""), self.headers.get("If-Range", "")))
            count = len(seen)
        a = open(FILES + "/" + names[0], "rb").read()
        b = open(FILES + "/" + names[-1], "rb").read()
        validators = [] if mode == "noetag" else [("ETag", '"a"'),
                                                  ("Last-Modified", "Sat, 02 Jan 2027 10:00:00 GMT")]
        if count == 1:
            self.send_response(200)
            self.send_header("Content-Type", "application/warc")
            self.send_header("Content-Length", str(len(a)))
            self.send_header("Accept-Ranges", "bytes")
            for k, v in validators:
                self.send_header(k, v)
            self.end_headers()
            self.wfile.write(a[: len(a) // 2])
            self.wfile.flush()
            # The cut comes after the reader has taken what was sent.
            time.sleep(1.0)
            self.close_connection = True
            return
        m = re.fullmatch(r"bytes=([0-9]+)-", self.headers.get("Range", ""))
        start = int(m.group(1)) if m else None

        def partial(body, first, total, etag):
            self.send_response(206)
            self.send_header("Content-Type", "application/warc")
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Content-Range", "bytes %d-%d/%d" % (first, total - 1, total))
            self.send_header("ETag", etag)
            self.end_headers()
            self.wfile.write(body)

        if start is None or mode == "noetag":
            return self.send(200, a, validators, "application/warc")
        if mode == "honest":
            return partial(a[start:], start, len(a), '"a"')
        if mode == "switch206":
            return partial(b[start:], start, len(b), '"b"')
        if mode == "switch200":
            return self.send(200, b, [("ETag", '"b"')], "application/warc")
        if mode == "lie":
            return partial(a[start:], start + 100, len(a), '"a"')
        if mode == "zero":
            return partial(a, 0, len(a), '"a"')
        return self.send(404, b"")

    def log_message(self, *args):
        pass

    def send(self, code, body=b"", headers=(), ctype="text/plain"):
        self.send_response(code)
        self.send_header("Content-Type", ctype)
        for key, value in headers:
            self.send_header(key, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if self.path.startswith("/resume"):
            try:
                return self.resume()
            except (BrokenPipeError, ConnectionResetError):
                return
        host = self.headers.get("Host", "")
        name = re.sub(r"\.localhost(:[0-9]+)?$", "", host)
        port = host.rsplit(":", 1)[-1]
        if self.path.startswith("/count/"):
            with _count_lock:
                n = _counts.get(self.path[len("/count/"):], 0)
            return self.send(200, b"%d" % n)
        with _count_lock:
            _counts[name] = _counts.get(name, 0) + 1
        try:
            self.route(name, port)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def route(self, name, port):
        m = re.fullmatch(r"bomb-([0-9]+)", name)
        if m:
            return self.send(200, bomb(int(m.group(1))), [("Content-Encoding", "gzip")])
        m = re.fullmatch(r"plain-([0-9]+)", name)
        if m:
            n = int(m.group(1))
            return self.send(200, (BODY * (n // len(BODY) + 1))[:n])
        if name == "endless":
            # Chunked, and never finished: as fast as the client takes it.
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            chunk = BODY * 2000
            frame = b"%x\r\n%s\r\n" % (len(chunk), chunk)
            deadline = time.time() + 120
            while time.time() < deadline:
                self.wfile.write(frame)
            return
        if name == "drip":
            # Headers at once, then one byte a second.
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", "100000")
            self.end_headers()
            for _ in range(60):
                self.wfile.write(b"#")
                self.wfile.flush()
                time.sleep(1)
            return
        if name == "slow-headers":
            # The status line one byte a second.
            for byte in b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n#\n"[:60]:
                self.wfile.write(bytes([byte]))
                self.wfile.flush()
                time.sleep(1)
            return
        if name == "slow-hops":
            # A second a hop, five hops: each request is quick enough, the
            # whole is not.
            hop = 0 if self.path == "/robots.txt" else int(self.path.rsplit("-", 1)[-1])
            time.sleep(1)
            if hop == 5:
                return self.send(200, BODY)
            return self.send(302, b"", [("Location", "/hop-%d" % (hop + 1))])
        if name == "accept":
            got = self.headers.get("Accept-Encoding", "")
            return self.send(200, ("# %s\n" % got).encode())
        if name == "gzip-half":
            return self.send(200, half_gzip(), [("Content-Encoding", "gzip")])
        if name == "gzip-corrupt":
            return self.send(200, corrupt_gzip(), [("Content-Encoding", "gzip")])
        if name == "short":
            # Content-Length promises more than is sent, then the connection
            # closes.
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", "1000")
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(BODY)
            self.close_connection = True
            return
        m = re.fullmatch(r"status-([0-9]+)(-after-([0-9]+|date))?", name)
        if m:
            headers = []
            if m.group(3) == "date":
                headers.append(("Retry-After", "Wed, 21 Oct 2099 07:28:00 GMT"))
            elif m.group(3):
                headers.append(("Retry-After", m.group(3)))
            return self.send(int(m.group(1)), b"slow down\n", headers)
        if name == "html":
            page = b"<!DOCTYPE html>\n<html><head><title>Home</title></head><body>Hi</body></html>\n"
            return self.send(200, page, ctype="text/html; charset=utf-8")
        if name == "html-sniff":
            page = b"\n  <HTML>\n<body>Not found</body></html>\n"
            return self.send(200, page)
        if name == "long-header":
            # One header line of 200 KB, more than curl takes.
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("X-Padding", "p" * 200000)
            self.send_header("Content-Length", str(len(BODY)))
            self.end_headers()
            self.wfile.write(BODY)
            return
        if name == "html-typed":
            return self.send(200, BODY, ctype="text/html")
        locations = {
            "to-space": "/robots copy.txt",
            "to-bad-port": "http://bad-port.localhost:99999/robots.txt",
            "to-ftp": "ftp://ftp.localhost/robots.txt",
            "to-mailto": "mailto:webmaster@localhost",
            "to-bad-host": "http://a b.localhost/robots.txt",
            "to-empty": "",
        }
        if name in locations:
            if self.path == "/robots%20copy.txt":
                return self.send(200, b"# copy\n" + BODY)
            return self.send(302, b"", [("Location", locations[name])])
        if name == "use-proxy":
            return self.send(305, b"", [("Location", "http://plain-10.localhost:%s/" % port)])
        return self.send(404, b"not here\n")


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lifetime", type=float, default=600)
    parser.add_argument("--files", default=None)
    args = parser.parse_args()
    global FILES
    FILES = args.files
    server = Server(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    threading.Timer(args.lifetime, server.shutdown).start()
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
