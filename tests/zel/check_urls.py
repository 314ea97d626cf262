#!/usr/bin/env python3
"""Splits a table of URLs with decode-url and with Python's urlsplit and
compares the parts both know: scheme, user info, host, port, path, query and
fragment (decoded). Then checks that encode-url rebuilds each URL literal
from what decode-url makes of it, and that the URLs the grammar refuses
give none.

Usage: check_urls.py path/to/zel
"""
import re
import sys
import tempfile
from urllib.parse import unquote, urlsplit

from zel_run import run_script

ZEL = sys.argv[1]

VALID = [
    "http://example.com",
    "http://example.com/",
    "https://user:secret@example.com:8443/a/b/c.html?x=1&y=2#top",
    "ftp://anonymous@ftp.example.org/pub/file.tar.gz",
    "http://[::1]:8080/index.html",
    "http://[2001:db8::7]/c=GB?objectClass?one",
    "http://h/%7Euser/a%20b/?q=%41%42#f%2Fg",
    "http://a%40b:c@h.example/",
    "mailto:someone",
    "news:comp.infosystems.www.servers.unix",
    "urn:ietf:rfc:3986",
    "file:///etc/hosts",
    "svn+ssh://host/repo/trunk/",
    "http://h:65535/p?q/with/slashes?and?marks",
    "http://h#only-fragment",
    "http://h?only-query",
    "http://h/a;b=c/d,e!$&'()*+",
    "x-y.z://h/",
]

INVALID = [
    "//host/path",
    "1http://h/",
    "http://h:123456/",
    "http://h:/",
    "http://h/a b",
    "http://h/%zz",
    "http://h/a<b>",
    "no-scheme-here",
    "http://h/#a#b",
]


def zel_string(text):
    return '"' + text.replace("^", "^^").replace('"', '^"') + '"'


def run(script, count):
    """Runs a script that prints `count` lines; a failing run fails the check."""
    with tempfile.TemporaryDirectory(prefix="zel-urls-") as folder:
        done = run_script(ZEL, script, folder)
    lines = done.stdout.decode().splitlines()
    if done.returncode != 0 or len(lines) != count:
        sys.exit("zel failed:\n" + done.stdout.decode(errors="replace"))
    return lines


def zel_parts():
    lines = ["foreach u [%s] [" % " ".join(zel_string(u) for u in VALID),
             "  o: decode-url u",
             "  either o [foreach w [scheme user-info host port query fragment] ["
             "    v: get in o w print either none? v ['none] [mold form v]]",
             "    print mold either o/path [form rejoin [either o/path = %./ [%\"\"] [o/path] any [o/target %\"\"]]] [\"\"]",
             "  ] [loop 7 [print \"failed\"]]",
             "]"]
    out = run("\n".join(lines), 7 * len(VALID))
    return [out[i:i + 7] for i in range(0, len(out), 7)]


def quoted(value):
    return "none" if value is None else '"%s"' % value.replace('"', '^"')


def expected_parts(url):
    s = urlsplit(url)
    netloc = s.netloc if "//" in url else None
    user = host = port = None
    if netloc is not None:
        user, at, hostport = netloc.rpartition("@")
        user = unquote(user) if at else None
        m = re.fullmatch(r"(\[[^\]]*\]|[^:]*)(?::(\d+))?", hostport)
        host, port = unquote(m.group(1)), m.group(2)
    query = unquote(s.query) if "?" in url else None
    fragment = unquote(s.fragment) if "#" in url else None
    return [quoted(s.scheme), quoted(user), quoted(host), quoted(port),
            quoted(query), quoted(fragment), quoted(unquote(s.path))]


def main():
    failures = 0
    for url, got in zip(VALID, zel_parts()):
        want = expected_parts(url)
        # urlsplit lower-cases the scheme; the grammar keeps it as written.
        got[0] = got[0].lower()
        if got != want:
            failures += 1
            print("FAIL %s\n    decode-url: %s\n    urlsplit:   %s" % (url, got, want))
    # Characters that end a URL literal keep some URLs out of this part, and
    # so does an escaped "@", which a url! value holds decoded.
    literals = [u for u in VALID if not set(u) & set("[];()") and "%40" not in u]
    out = run("foreach u [%s] [print [mold u mold encode-url decode-url u]]" % " ".join(literals),
              len(literals))
    for line in out:
        literal, rebuilt = line.split(" ")
        if literal != rebuilt:
            failures += 1
            print("FAIL round trip %s gave %s" % (literal, rebuilt))
    out = run("foreach u [%s] [print none? decode-url u]" % " ".join(zel_string(u) for u in INVALID),
              len(INVALID))
    for url, got in zip(INVALID, out):
        if got != "true":
            failures += 1
            print("FAIL %s was accepted" % url)
    if failures == 0:
        print("%d URLs split alike, %d refused" % (len(VALID), len(INVALID)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
