#!/usr/bin/env python3
"""A fake Google (authorization page, token endpoint, signing-key set) and a fake enterprise gateway
on 127.0.0.1, for the sign-in tests.

    fake_sign_in.py CONFIG_JSON PORT_FILE LOG_FILE [CERT KEY]

With CERT and KEY it speaks TLS with that (self-signed) certificate. CONFIG_JSON is read again for
every request, so a test can change the scenario between sign-ins:
    client_id, client_secret   what the token endpoint expects
    claims      members merged into the ID token's claims (null removes one); exp_offset (3600):
                exp = now + exp_offset
    header      members merged into the ID token's header (null removes one)
    sign        "rs256" (default), "hs256", "none", "tamper" (payload changed after signing),
                "other_key" (signed by a key the key set does not hold)
    refresh_token  (absent: none in the answer)
    token_status, token_body  replace the token endpoint's answer
    certs_status, certs_body  replace the key set's answer (certs_body "*" keeps the real set)
    kid ("k1")  the key set's key id
    gateway     {"token": ..., "refreshToken": ..., more pairs}: the gateway's callback query after state
The authorization page checks nothing and sends the browser to redirect_uri with a fresh code and
the state; the token endpoint checks the code, the redirect URI, the client and the PKCE S256
challenge and answers 400 invalid_grant otherwise. Every request is appended to LOG_FILE as one
JSON line: method, path (raw, query included), headers, body_b64.
"""
import base64
import hashlib
import hmac
import json
import os
import secrets
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import padding, rsa

CONFIG_FILE, PORT_FILE, LOG_FILE = sys.argv[1:4]
LOG = open(LOG_FILE, "a", buffering=1)
LOCK = threading.Lock()
KEY = rsa.generate_private_key(public_exponent=65537, key_size=2048)
OTHER_KEY = rsa.generate_private_key(public_exponent=65537, key_size=2048)
CODES = {}  # code -> (challenge, redirect_uri, client_id)


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def uint_bytes(n):
    return n.to_bytes((n.bit_length() + 7) // 8, "big")


def config():
    with open(CONFIG_FILE) as f:
        return json.load(f)


def merged(base, changes):
    out = dict(base)
    for k, v in (changes or {}).items():
        if v is None:
            out.pop(k, None)
        else:
            out[k] = v
    return out


def id_token(cfg):
    now = int(time.time())
    claims = merged({"iss": "https://accounts.google.com", "sub": "123", "aud": cfg.get("client_id", ""),
                     "exp": now + cfg.get("exp_offset", 3600), "iat": now}, cfg.get("claims"))
    sign = cfg.get("sign", "rs256")
    alg = {"hs256": "HS256", "none": "none"}.get(sign, "RS256")
    header = merged({"alg": alg, "kid": cfg.get("kid", "k1"), "typ": "JWT"}, cfg.get("header"))
    signing_input = (b64url(json.dumps(header).encode()) + "." + b64url(json.dumps(claims).encode())).encode()
    if sign == "none":
        signature = b""
    elif sign == "hs256":
        signature = hmac.new(uint_bytes(KEY.public_key().public_numbers().n), signing_input, hashlib.sha256).digest()
    else:
        key = OTHER_KEY if sign == "other_key" else KEY
        signature = key.sign(signing_input, padding.PKCS1v15(), hashes.SHA256())
    if sign == "tamper":
        claims["sub"] = "999"
        signing_input = (signing_input.split(b".")[0].decode() + "." + b64url(json.dumps(claims).encode())).encode()
    return signing_input.decode() + "." + b64url(signature)


def key_set(cfg):
    numbers = KEY.public_key().public_numbers()
    return {"keys": [{"kty": "RSA", "alg": "RS256", "use": "sig", "kid": cfg.get("kid", "k1"),
                      "n": b64url(uint_bytes(numbers.n)), "e": b64url(uint_bytes(numbers.e))}]}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body=b"", headers=()):
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def redirect(self, location):
        self.answer(302, b"", [("Location", location)])

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        with LOCK:
            LOG.write(json.dumps({"method": self.command, "path": self.path,
                                  "headers": [[k, v] for k, v in self.headers.items()],
                                  "body_b64": base64.b64encode(body).decode()}) + "\n")
        cfg = config()
        raw_path, _, raw_query = self.path.partition("?")
        path = "/" + raw_path.lstrip("/")
        query = dict(urllib.parse.parse_qsl(raw_query, keep_blank_values=True))
        if path == "/o/oauth2/v2/auth":
            code = secrets.token_urlsafe(16)
            with LOCK:
                CODES[code] = (query.get("code_challenge"), query.get("redirect_uri"), query.get("client_id"))
            target = query.get("redirect_uri", "") + "?" + urllib.parse.urlencode(
                {"code": code, "state": query.get("state", "")})
            return self.redirect(target)
        if path == "/token":
            if "token_status" in cfg or "token_body" in cfg:
                return self.answer(cfg.get("token_status", 200), cfg.get("token_body", "").encode(),
                                   [("Content-Type", "application/json")])
            form = dict(urllib.parse.parse_qsl(body.decode(), keep_blank_values=True))
            with LOCK:
                known = CODES.pop(form.get("code", ""), None)
            verifier = form.get("code_verifier", "")
            ok = (known is not None and form.get("grant_type") == "authorization_code"
                  and form.get("redirect_uri") == known[1] and form.get("client_id") == known[2]
                  and form.get("client_id") == cfg.get("client_id")
                  and form.get("client_secret") == cfg.get("client_secret")
                  and b64url(hashlib.sha256(verifier.encode()).digest()) == known[0])
            if not ok:
                return self.answer(400, b'{"error":"invalid_grant"}', [("Content-Type", "application/json")])
            answer = {"access_token": "at", "expires_in": 3599, "scope": "openid email profile",
                      "token_type": "Bearer", "id_token": id_token(cfg)}
            if "refresh_token" in cfg:
                answer["refresh_token"] = cfg["refresh_token"]
            return self.answer(200, json.dumps(answer).encode(), [("Content-Type", "application/json")])
        if path == "/oauth2/v3/certs":
            body = cfg.get("certs_body", "*")
            payload = json.dumps(key_set(cfg)) if body == "*" else body
            return self.answer(cfg.get("certs_status", 200), payload.encode(), [("Content-Type", "application/json")])
        if path == "/auth/oidc/authorize":
            pairs = [("state", query.get("state", ""))] + list(cfg.get("gateway", {"token": "t", "refreshToken": "r"}).items())
            target = "http://127.0.0.1:" + query.get("local_port", "0") + "/callback?" + urllib.parse.urlencode(pairs)
            return self.redirect(target)
        self.answer(404, b"no route")

    do_GET = do_POST = handle_any


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # a client that gave up (a refused certificate) is part of the tests


server = Server(("127.0.0.1", 0), Handler)
if len(sys.argv) > 5:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[4], sys.argv[5])
    server.socket = context.wrap_socket(server.socket, server_side=True)
with open(PORT_FILE + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(PORT_FILE + ".tmp", PORT_FILE)
server.serve_forever()
