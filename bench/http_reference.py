"""Reference server for the API benchmark: Python's single-threaded http.server answering
every GET with the same answer the application gave to /status, HTTP/1.0, closing after
each answer (as the application does, without Content-Length).

    /usr/bin/python3 bench/http_reference.py --answer FILE [--seconds N]

Prints "port N" once listening on 127.0.0.1; ends after N seconds, or when a piped stdin
closes.
"""
import argparse
import http.server
import os
import stat
import sys
import threading


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--answer", required=True)
    parser.add_argument("--seconds", type=float, default=600)
    args = parser.parse_args()

    with open(args.answer, "rb") as f:
        raw = f.read()
    head, _, body = raw.partition(b"\r\n\r\n")
    # send_response adds its own Server and Date; the other headers are copied.
    headers = []
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.decode("latin-1").partition(":")
        if name.lower() not in ("server", "date"):
            headers.append((name, value.strip()))

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.0"

        def do_GET(self):
            self.send_response(200)
            for name, value in headers:
                self.send_header(name, value)
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, format, *args):
            # Quiet: a line per request to stderr would only slow the reference down.
            pass

    class Server(http.server.HTTPServer):
        # The default backlog of 5 drops connections at -c 8 and adds 1 s retries.
        request_queue_size = 128

        def server_bind(self):
            # Skips the reverse lookup of the host name that HTTPServer does on bind.
            import socketserver
            socketserver.TCPServer.server_bind(self)
            self.server_name, self.server_port = self.server_address[:2]

    server = Server(("127.0.0.1", 0), Handler)
    print("port %d" % server.server_address[1], flush=True)

    threading.Timer(args.seconds, server.shutdown).start()
    mode = os.fstat(0).st_mode
    if stat.S_ISFIFO(mode) or stat.S_ISSOCK(mode):
        def watch_stdin():
            while sys.stdin.buffer.read1(256):
                pass
            server.shutdown()
        threading.Thread(target=watch_stdin, daemon=True).start()
    try:
        server.serve_forever(poll_interval=0.2)
    finally:
        server.server_close()
    os._exit(0)


if __name__ == "__main__":
    main()
