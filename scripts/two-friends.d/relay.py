"""A friend without a program: an account on the stand-in that signs up, asks for friends and
sends moments through the stand-in's HTTP interface, the way the app's relay client does when
it has nothing to seal with (the plain moment route).
"""

import json
import urllib.error
import urllib.request
import uuid

PUBLISHABLE_KEY = "df-local-publishable-key"


class RelayRefused(Exception):
    pass


class PlainSender:
    def __init__(self, backend, email, password, name):
        self.backend, self.email, self.password, self.name = backend, email, password, name
        self.token = None
        self.id = None

    def _call(self, method, path, body=None, headers=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.backend + path, data=data, method=method)
        request.add_header("Content-Type", "application/json")
        for key, value in (headers or {}).items():
            request.add_header(key, value)
        try:
            with urllib.request.urlopen(request, timeout=30) as reply:
                text = reply.read()
                return json.loads(text) if text else None
        except urllib.error.HTTPError as error:
            raise RelayRefused(f"{method} {path}: {error.code} {error.read()[:300]!r}")

    def relay(self, method, operation, body=None):
        return self._call(method, "/functions/v1/relay/" + operation, body,
                          {"Authorization": "Bearer " + self.token})

    def sign_up(self, mailed_code):
        """A new account, confirmed with the code the stand-in e-mails, then its profile."""
        key = {"apikey": PUBLISHABLE_KEY}
        session = self._call("POST", "/auth/v1/signup",
                             {"email": self.email, "password": self.password}, key)
        if not session or "access_token" not in session:
            proof = {"email": self.email, "token": mailed_code(self.email), "type": "signup"}
            session = self._call("POST", "/auth/v1/verify", proof, key)
        self.token = session["access_token"]
        self.id = session["user"]["id"]
        self.relay("POST", "v2/register", {
            "name": self.name,
            "avatar": {"character": "human-1", "style": 0, "traits": {}},
        })

    def sign_in(self):
        """A session of an account made before, by its password."""
        session = self._call("POST", "/auth/v1/token?grant_type=password",
                             {"email": self.email, "password": self.password},
                             {"apikey": PUBLISHABLE_KEY})
        self.token = session["access_token"]
        self.id = session["user"]["id"]

    def accept_requests(self):
        """Accepts every friend request that waits for this account."""
        world = self.relay("GET", "v2/sync") or {}
        for request in world.get("requests", []):
            if request.get("direction") == "incoming":
                self.relay("POST", "v2/requests", {"id": request["id"], "decision": "accept"})

    def ask_friend(self, email):
        self.relay("POST", "v2/friends", {"email": email, "partner": False})

    def friends(self):
        """The ids of the people the relay lists as friends now."""
        world = self.relay("GET", "v2/sync") or {}
        return [c.get("id", "") for c in world.get("connections", [])]

    def send(self, recipient, gesture, text="", spark=None, tone="friendly"):
        """One direct moment, as the relay client sends it unsealed; its id."""
        moment_id = str(uuid.uuid4()).upper()
        body = {"id": moment_id, "recipient": recipient, "gesture": gesture, "text": text,
                "tone": tone}
        if spark:
            body.update(surprise=spark, duration=4)
        self.relay("POST", "v2/moments", body)
        return moment_id
