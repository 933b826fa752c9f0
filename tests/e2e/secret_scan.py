"""Looks for the session's secrets where they must never be: files on disk, command lines, environments.

The secrets are read back from the desktop keyring, where the client keeps them (access and refresh
tokens, SDK tokens, a remembered password), plus the account's password and its MD5 hash as the client
sends it."""
import hashlib
import json
import os
import subprocess

MIN_SECRET_LENGTH = 8


def _interesting(key):
    key = key.lower()
    return "token" in key or "password" in key or key in ("access", "refresh")


def _from_value(key, value, out):
    try:
        data = json.loads(value)
    except ValueError:
        data = None
    if isinstance(data, (dict, list)):
        _from_json(data, out)
    elif _interesting(key) and len(value) >= MIN_SECRET_LENGTH:
        out.add(value)


def _from_json(data, out, key=""):
    if isinstance(data, dict):
        for k, v in data.items():
            _from_json(v, out, k)
    elif isinstance(data, list):
        for v in data:
            _from_json(v, out, key)
    elif isinstance(data, str) and _interesting(key) and len(data) >= MIN_SECRET_LENGTH:
        out.add(data)


def keyring_secrets():
    out = set()
    try:
        listing = subprocess.run(["secret-tool", "search", "--all", "--unlock", "xdg:schema",
                                  "org.qt.keychain"], capture_output=True, text=True, timeout=30)
    except (OSError, subprocess.TimeoutExpired):
        return out
    entry = {}
    for line in (listing.stdout + listing.stderr).splitlines() + ["["]:
        if line.startswith("["):
            if "secret" in entry:
                _from_value(entry.get("attribute.user", ""), entry["secret"], out)
            entry = {}
            continue
        name, _, value = line.partition(" = ")
        entry[name.strip()] = value
    return out


def collect_secrets(password):
    secrets = keyring_secrets()
    digest = hashlib.md5(password.encode()).hexdigest()
    secrets.update({password, digest, digest.upper()})
    return secrets


def scan_bytes(where, data, secrets):
    return [f"{where}: {secret[:4]}…" for secret in sorted(secrets) if secret.encode() in data]


def scan_tree(root, secrets):
    findings = []
    for folder, _, files in os.walk(root):
        for name in files:
            path = os.path.join(folder, name)
            try:
                with open(path, "rb") as f:
                    data = f.read()
            except OSError:
                continue
            findings += scan_bytes(os.path.relpath(path, root), data, secrets)
    return findings
