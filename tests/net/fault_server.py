#!/usr/bin/env python3
"""A loopback HTTP(S) server that misbehaves on request, for the network tests.

Usage: fault_server.py [--tls CERT KEY] [--listeners N] [--lifetime SECONDS] [--hosts A,B,...]

Listens on 127.0.0.1 with N ports chosen by the system (N listeners share one request
log, so that a second port is a second origin) and prints "ports P1 P2 ..." on one line.
Commands on standard input, one per line: "log" prints "log <JSON list of requests>",
"clear" empties the log and prints "cleared". The server ends when its standard input
closes, when its parent dies, or after the lifetime (300 seconds unless given).
--hosts gives the loopback address of each listener in turn (127.0.0.2 is another host).

Routes (query parameters in brackets):
  /body   a body whose byte i is i % 251 [size, len=auto|none|<literal Content-Length>,
          chunked=<chunk size>, send=<bytes before a clean close>, reset=<bytes before a
          TCP reset>, stall=head|<bytes before the server goes silent>, status,
          pace=<milliseconds between pieces of 64 KiB (or of the chunk size)>,
          h=<"Name: value" extra header, repeatable>, etag=<tag>|changing (a strong ETag;
          "changing" differs on every request), weak=1 (the ETag is weak), lm=1 (a
          Last-Modified), ranges=1 (answers "Range: bytes=N-" with 206 when If-Range is
          absent or matches the validator), cuts=<how many answers to this exact target
          suffer send/reset/stall/every; all unless given>, every=<bytes each answer sends
          from where it starts before a TCP reset; a clean close with close=1>, then=<the status of every answer after
          the first `cuts`>]
          The positions of send, reset and stall count from byte 0 of the whole body.
  /status/<code>   that status with a short body
  /redirect   [codes=301,302,... the statuses of the hops in order, to=<final Location>]
  /loop   a redirect to itself
  /echo   JSON of the request: method, target, headers in order, body (ISO-8859-1)
  /login  "welcome" to HTTP Basic authentication as user "kvx" with password [pass],
          otherwise 401 asking for it [nobody=1: the 401 without a body]
"""

import argparse
import base64
import ctypes
import http.server
import json
import os
import select
import signal
import socket
import ssl
import struct
import sys
import threading
import time
import urllib.parse

PERIOD = 251
BLOCK = bytes(range(PERIOD)) * 4096
PATTERN = memoryview(BLOCK + BLOCK[:PERIOD])
STALL_LIMIT_SECONDS = 60

LAST_MODIFIED = "Wed, 21 Oct 2015 07:28:00 GMT"

log_lock = threading.Lock()
request_log = []
answers = {}  # target -> how many requests it has had


def pattern(position, length):
    start = position % PERIOD
    return PATTERN[start:start + length]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True
    tls_context = None

    def setup(self):
        if self.tls_context is not None:
            self.request = self.tls_context.wrap_socket(self.request, server_side=True)
        super().setup()

    def log_message(self, *args):
        pass

    def handle_one_request(self):
        try:
            super().handle_one_request()
        except (ConnectionError, ssl.SSLError, OSError):
            self.close_connection = True

    def do_GET(self):
        self.dispatch()

    do_POST = do_PUT = do_HEAD = do_DELETE = do_GET

    def dispatch(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        with log_lock:
            request_log.append({
                "port": self.server.server_address[1],
                "method": self.command,
                "target": self.path,
                "headers": [[k, v] for k, v in self.headers.items()],
                "body": body.decode("latin-1"),
            })
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        route = url.path
        if route == "/body":
            self.serve_body(query)
        elif route.startswith("/status/"):
            code = int(route.rsplit("/", 1)[1])
            self.simple(code, ("status %d\n" % code).encode())
        elif route == "/redirect":
            codes = [c for c in query.get("codes", [""])[0].split(",") if c]
            target = query.get("to", ["/echo"])[0]
            if len(codes) > 1:
                location = "/redirect?codes=%s&to=%s" % (
                    ",".join(codes[1:]), urllib.parse.quote(target, safe=""))
            else:
                location = target
            self.simple(int(codes[0]) if codes else 302, b"moved\n", [("Location", location)])
        elif route == "/login":
            wanted = "Basic " + base64.b64encode(("kvx:" + query.get("pass", [""])[0]).encode()).decode()
            if self.headers.get("Authorization") == wanted:
                self.simple(200, b"welcome\n")
            else:
                self.simple(401, b"" if query.get("nobody") else b"who are you\n",
                            [("WWW-Authenticate", 'Basic realm="kvx"')])
        elif route == "/loop":
            self.simple(302, b"again\n", [("Location", "/loop")])
        elif route == "/echo":
            record = {
                "method": self.command,
                "target": self.path,
                "headers": [[k, v] for k, v in self.headers.items()],
                "body": body.decode("latin-1"),
            }
            self.simple(200, json.dumps(record).encode(), [("Content-Type", "application/json")])
        else:
            self.simple(404, b"no such route\n")

    def simple(self, code, payload, headers=()):
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(payload)

    def serve_body(self, query):
        def number(name, default=None):
            value = query.get(name, [None])[0]
            return default if value is None else int(value)

        with log_lock:
            answers[self.path] = answers.get(self.path, 0) + 1
            count = answers[self.path]
        cuts = number("cuts")
        faulty = cuts is None or count <= cuts
        then = number("then")
        if then is not None and not faulty:
            self.simple(then, ("status %d\n" % then).encode())
            return
        size = number("size", 0)
        length = query.get("len", ["auto"])[0]
        chunk = number("chunked", 0)
        send = number("send", size) if faulty else size
        reset = number("reset") if faulty else None
        stall = query.get("stall", [None])[0] if faulty else None

        if stall == "head":
            self.wait_for_client()
            return
        tag = query.get("etag", [None])[0]
        if tag is not None:
            tag = '%s"%s"' % ("W/" if query.get("weak") else "", "v%d" % count if tag == "changing" else tag)
        modified = LAST_MODIFIED if query.get("lm") else None
        status = number("status", 200)
        start = 0
        asked = self.headers.get("Range", "")
        if query.get("ranges") and asked.startswith("bytes=") and asked.endswith("-"):
            condition = self.headers.get("If-Range")
            if condition is None or condition in (tag, modified):
                start = int(asked[len("bytes="):-1])
                status = 206 if start < size else 416
        every = number("every") if faulty else None
        if status == 416:
            self.simple(416, b"", [("Content-Range", "bytes */%d" % size)])
            return
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        if tag:
            self.send_header("ETag", tag)
        if modified:
            self.send_header("Last-Modified", modified)
        if status == 206:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, size - 1, size))
        for extra in query.get("h", []):
            name, _, value = extra.partition(":")
            self.send_header(name.strip(), value.strip())
        if chunk:
            self.send_header("Transfer-Encoding", "chunked")
        elif length == "auto":
            self.send_header("Content-Length", str(size - start))
        elif length != "none":
            self.send_header("Content-Length", length)
        if length != "auto" or send < size or every is not None:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()

        if every is not None and query.get("close"):
            send = min(send, start + every)
        elif every is not None:
            reset = start + every if reset is None else min(reset, start + every)
        limit = send
        if reset is not None:
            limit = min(limit, reset)
        if stall is not None:
            limit = min(limit, int(stall))
        pace = number("pace", 0) / 1000.0
        piece_size = chunk or (65536 if pace else len(BLOCK))
        position = start
        while position < limit:
            if pace and position > start:
                time.sleep(pace)
            n = min(limit - position, piece_size)
            piece = pattern(position, n)
            if chunk:
                self.wfile.write(b"%x\r\n" % n + bytes(piece) + b"\r\n")
            else:
                self.wfile.write(piece)
            position += n
        if reset is not None:
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.connection.close()
            self.close_connection = True
        elif stall is not None:
            self.wait_for_client()
        elif chunk and send >= size:
            self.wfile.write(b"0\r\n\r\n")

    def wait_for_client(self):
        """Sends nothing until the client goes away (or the stall limit passes)."""
        self.close_connection = True
        deadline = time.monotonic() + STALL_LIMIT_SECONDS
        while time.monotonic() < deadline:
            readable, _, _ = select.select([self.connection], [], [], 0.2)
            if readable:
                try:
                    if not self.connection.recv(4096):
                        return
                except (OSError, ssl.SSLError, ValueError):
                    return


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass


def watch_parent(parent):
    while True:
        if os.getppid() != parent:
            os._exit(0)
        time.sleep(0.5)


def serve_commands():
    for line in sys.stdin:
        command = line.strip()
        if command == "log":
            with log_lock:
                text = json.dumps(request_log)
            print("log " + text, flush=True)
        elif command == "clear":
            with log_lock:
                request_log.clear()
            print("cleared", flush=True)
    os._exit(0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    parser.add_argument("--listeners", type=int, default=2)
    parser.add_argument("--hosts", default="127.0.0.1")
    parser.add_argument("--lifetime", type=float, default=300)
    args = parser.parse_args()

    try:
        ctypes.CDLL(None).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass
    threading.Thread(target=watch_parent, args=(os.getppid(),), daemon=True).start()
    threading.Timer(args.lifetime, lambda: os._exit(0)).start()

    if args.tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(*args.tls)
        Handler.tls_context = context

    hosts = args.hosts.split(",")
    servers = [Server((hosts[min(i, len(hosts) - 1)], 0), Handler) for i in range(args.listeners)]
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print("ports " + " ".join(str(s.server_address[1]) for s in servers), flush=True)
    serve_commands()


if __name__ == "__main__":
    main()
