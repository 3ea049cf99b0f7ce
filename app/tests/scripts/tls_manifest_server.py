#!/usr/bin/env python3
"""A local HTTPS server with a self-signed certificate, for the update
check's transfer test. Usage: tls_manifest_server.py CERT KEY

Prints "port N" once it listens on 127.0.0.1, then for every connection one
line: "handshake failed" when the client gave up during the TLS handshake
(the certificate was refused), else "served" after answering with a valid
manifest. Stops when its standard input closes.
"""
import socket
import ssl
import sys
import threading


def main():
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[1], sys.argv[2])
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
    print("port", listener.getsockname()[1], flush=True)

    def serve():
        while True:
            try:
                conn, _ = listener.accept()
            except OSError:
                return
            conn.settimeout(5)
            try:
                tls = context.wrap_socket(conn, server_side=True)
            except (ssl.SSLError, OSError):
                print("handshake failed", flush=True)
                conn.close()
                continue
            try:
                tls.recv(4096)
                body = b'{"schema_version":1,"latest_version":"9.9.9"}'
                tls.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n%s"
                            % (len(body), body))
                print("served", flush=True)
            except (ssl.SSLError, OSError):
                print("handshake failed", flush=True)
            tls.close()

    threading.Thread(target=serve, daemon=True).start()
    sys.stdin.read()
    listener.close()


if __name__ == "__main__":
    main()
