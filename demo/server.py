#!/usr/bin/env python3
"""A stand-in of the hosted web application, served on loopback.

Serves the demo page at /kvx and the downloads that its links, images and archive form
ask for: sized, unsized, slow and failing ones.
"""
import argparse
import hashlib
import http.server
import json
import os
import socketserver
import sys
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
CHUNK = 64 * 1024


def body_bytes(size, seed=b"kvx"):
    block = hashlib.sha256(seed).digest() * (CHUNK // 32)
    full, rest = divmod(size, len(block))
    return block * full + block[:rest]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "KVXDemo/1.0"

    def log_message(self, fmt, *args):
        sys.stderr.write("demo: " + (fmt % args) + "\n")

    def send_bytes(self, status, data, ctype="application/octet-stream", headers=()):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(data)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    def stream(self, size, delay, announce=True, fail_after=None):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if announce:
            self.send_header("Content-Length", str(size))
        else:
            self.send_header("Connection", "close")
        self.end_headers()
        sent = 0
        block = body_bytes(CHUNK)
        try:
            while sent < size:
                if fail_after is not None and sent >= fail_after:
                    self.close_connection = True
                    return
                piece = block[: min(CHUNK, size - sent)]
                self.wfile.write(piece)
                sent += len(piece)
                if delay:
                    time.sleep(delay)
        except (BrokenPipeError, ConnectionResetError):
            pass
        self.close_connection = True

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        q = dict(urllib.parse.parse_qsl(url.query))
        path = url.path
        if path in ("/", "/kvx", "/kvx/"):
            with open(os.path.join(HERE, "index.html"), "rb") as f:
                return self.send_bytes(200, f.read(), "text/html; charset=utf-8")
        if path.startswith("/static/"):
            name = os.path.basename(path)
            full = os.path.join(HERE, "static", name)
            if os.path.isfile(full):
                ctype = {"png": "image/png", "svg": "image/svg+xml", "css": "text/css",
                         "js": "text/javascript"}.get(name.rsplit(".", 1)[-1], "application/octet-stream")
                with open(full, "rb") as f:
                    return self.send_bytes(200, f.read(), ctype)
        if path.startswith("/files/"):
            size = int(q.get("size", "1048576"))
            delay = float(q.get("delay", "0"))
            kind = q.get("kind", "sized")
            if kind == "unsized":
                return self.stream(size, delay, announce=False)
            if kind == "broken":
                return self.stream(size, delay, fail_after=size // 2)
            if kind == "missing":
                return self.send_bytes(404, b"no such file", "text/plain")
            if kind == "error":
                return self.send_bytes(500, b"server error", "text/plain")
            return self.stream(size, delay)
        if path == "/cookie":
            return self.send_bytes(200, json.dumps({"cookie": self.headers.get("Cookie", "")}).encode(),
                                   "application/json")
        self.send_bytes(404, b"not found", "text/plain")

    def do_POST(self):
        url = urllib.parse.urlsplit(self.path)
        length = int(self.headers.get("Content-Length", "0") or 0)
        form = urllib.parse.parse_qs(self.rfile.read(length).decode("utf-8", "replace"))
        if url.path == "/archive":
            if self.headers.get("Authorization", "") != "Bearer demo-token":
                return self.send_bytes(401, b"sign in first", "text/plain")
            size = int(form.get("size", ["4194304"])[0])
            delay = float(form.get("delay", ["0.02"])[0])
            self.send_response(200)
            self.send_header("Content-Type", "application/zip")
            self.send_header("X-Archive-Size", str(size))
            self.send_header("Connection", "close")
            self.end_headers()
            block = body_bytes(CHUNK, b"zip")
            sent = 0
            try:
                while sent < size:
                    piece = block[: min(CHUNK, size - sent)]
                    self.wfile.write(piece)
                    sent += len(piece)
                    time.sleep(delay)
            except (BrokenPipeError, ConnectionResetError):
                pass
            self.close_connection = True
            return
        self.send_bytes(404, b"not found", "text/plain")


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=8766)
    parser.add_argument("--host", default="127.0.0.1")
    args = parser.parse_args()
    server = Server((args.host, args.port), Handler)
    print(f"demo: serving http://{args.host}:{server.server_address[1]}/kvx", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
