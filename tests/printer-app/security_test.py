"""The printer application's security model, as a table:

    security_test.py APP JOBRUN WORKDIR

starts APP on 127.0.0.1 with its state, spool, log and local socket under
WORKDIR, creates a test administrator (in the group lpadmin) and a test user
with passwords for this test alone, and sends every administrative
operation and web form three times: without credentials (401, nothing
changes), as the user who is no administrator (403, nothing changes) and as
the administrator (done). Printing is open to all three. The local socket
answers root and refuses the test user; a file: device outside the file
directory is refused with a message. The users are deleted at the end,
whatever happens; the server stops by itself after 300 seconds in any case.
Needs root (to create the users); exits 77 (skipped) otherwise.
"""
import base64
import http.client
import os
import pathlib
import re
import secrets
import shutil
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ipp  # noqa: E402

APP, JOBRUN, WORK = sys.argv[1], sys.argv[2], pathlib.Path(sys.argv[3]).resolve()
ADMIN, USER = "inkband-test-admin", "inkband-test-user"
PASSWORDS = {ADMIN: secrets.token_urlsafe(12), USER: secrets.token_urlsafe(12)}
SYSTEM_GROUP = 0x0A  # system-attributes-tag
# Operation codes of the system service.
DELETE_PRINTER, GET_PRINTERS, PAUSE_ALL, RESUME_ALL, SET_SYSTEM = 0x004E, 0x004F, 0x005D, 0x0061, 0x0062

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, file=sys.stderr)


def run(*args, **kw):
    return subprocess.run(args, capture_output=True, text=True, **kw)


def delete_users():
    for name in (ADMIN, USER):
        if run("id", name).returncode == 0:
            run("userdel", name)
        if run("getent", "group", name).returncode == 0:
            run("groupdel", name)


def make_users():
    delete_users()  # an earlier run's, if it was killed
    subprocess.run(["useradd", "-M", "-N", "-G", "lpadmin", "-s", "/usr/sbin/nologin", ADMIN], check=True)
    subprocess.run(["useradd", "-M", "-N", "-s", "/usr/sbin/nologin", USER], check=True)
    subprocess.run(["chpasswd"], input="".join(f"{u}:{p}\n" for u, p in PASSWORDS.items()),
                   text=True, check=True)


class Server:
    def __init__(self):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            self.port = s.getsockname()[1]
        for d in ("spool", "tmp", "home", "files", "profiles"):
            (WORK / d).mkdir(parents=True, exist_ok=True)
        # One printer profile to choose (any bytes: choosing does not read it).
        (WORK / "profiles" / "cmyk.icc").write_bytes(b"profile")
        self.env = dict(os.environ, TMPDIR=str(WORK / "tmp"), HOME=str(WORK / "home"),
                        INKBAND_PRINTER_APP_SOCKET=str(WORK / "app.sock"))
        self.log = WORK / "app.log"
        self.process = subprocess.Popen(
            ["timeout", "-s", "TERM", "300", APP, "server", "-o", "listen-hostname=127.0.0.1",
             "-o", f"server-port={self.port}", "-o", f"spool-directory={WORK / 'spool'}",
             "-o", f"state-file={WORK / 'app.state'}", "-o", f"log-file={self.log}",
             "-o", "log-level=info", "-o", f"file-directory={WORK / 'files'}",
             "-o", f"profile-directory={WORK / 'profiles'}"],
            env=self.env, stdout=open(WORK / "server.out", "w"), stderr=subprocess.STDOUT)
        deadline = time.time() + 20
        while time.time() < deadline:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                if (WORK / "app.sock").exists():  # made just after the port
                    return
                time.sleep(0.1)
            except OSError:
                if self.process.poll() is not None:
                    break
                time.sleep(0.1)
        raise SystemExit("the server did not start: " + (WORK / "server.out").read_text())

    def uri(self, path):
        return f"ipp://127.0.0.1:{self.port}{path}"

    def http(self, method, path, body=b"", who=None, content_type=None):
        """(HTTP status, body) of one request, as `who` (None: no credentials)."""
        headers = {}
        if content_type:
            headers["Content-Type"] = content_type
        if who:
            token = base64.b64encode(f"{who}:{PASSWORDS[who]}".encode()).decode()
            headers["Authorization"] = "Basic " + token
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        try:
            conn.request(method, path, body, headers)
            reply = conn.getresponse()
            return reply.status, reply.read()
        except (ConnectionError, http.client.HTTPException):
            return None, b""
        finally:
            conn.close()

    def ipp(self, path, request, who=None, document=b""):
        status, body = self.http("POST", path, request + document, who, "application/ipp")
        return status, ipp.parse(body)

    def stop(self):
        """SIGTERM; the exit status, or None when the server had to be killed."""
        if self.process.poll() is None:
            self.process.terminate()
        try:
            return self.process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            return None


def system_request(server, op, groups=()):
    return ipp.request(op, server.uri("/ipp/system"), groups=list(groups), uri_name="system-uri")


def create_printer(server, name, device, who):
    request = system_request(server, "Create-Printer", [
        (ipp.OPERATION, ipp.text(ipp.KEYWORD, "printer-service-type", "print")),
        (ipp.OPERATION, ipp.text(ipp.KEYWORD, "smi55357-driver", "inkband")),
        (ipp.OPERATION, ipp.text(ipp.URI, "smi55357-device-uri", device)),
        (ipp.PRINTER, ipp.text(ipp.NAME, "printer-name", name))])
    return server.ipp("/ipp/system", request, who)


def printers(server):
    """printer-name -> (printer-id, printer-state, printer-location)."""
    _, (status, attrs) = server.ipp("/ipp/system", system_request(server, GET_PRINTERS, [
        (ipp.OPERATION, ipp.text(ipp.KEYWORD, "requested-attributes", "all"))]))
    names = ipp.strings(attrs, "printer-name")
    ids = [int.from_bytes(raw, "big") for _, raw in attrs.get("printer-id", [])]
    states = [int.from_bytes(raw, "big") for _, raw in attrs.get("printer-state", [])]
    locations = ipp.strings(attrs, "printer-location")
    return {n: (ids[i] if i < len(ids) else None, states[i] if i < len(states) else None,
                locations[i] if i < len(locations) else None) for i, n in enumerate(names)}


def system_location(server):
    request = system_request(server, "Get-System-Attributes", [
        (ipp.OPERATION, ipp.text(ipp.KEYWORD, "requested-attributes", "system-location"))])
    _, (_, attrs) = server.ipp("/ipp/system", request)
    return (ipp.strings(attrs, "system-location") or [""])[0]


def session_key(server, path):
    _, body = server.http("GET", path, who=ADMIN)
    found = re.search(rb'name="session" value="([^"]+)"', body)
    return found.group(1).decode() if found else ""


def form(server, path, fields, who):
    body = "&".join(f"{k}={v}" for k, v in fields.items()).encode()
    return server.http("POST", path, body, who, "application/x-www-form-urlencoded")


def main():
    if os.geteuid() != 0:
        print("SKIP: the security test creates users: run it as root")
        return 77
    shutil.rmtree(WORK, ignore_errors=True)
    WORK.mkdir(parents=True)
    make_users()
    server = None
    try:
        server = Server()
        cases(server)
        status = server.stop()
        check(status == 0, f"the server exited with status {status}")
    finally:
        delete_users()
        if server:
            server.stop()
    if failures:
        print(f"{len(failures)} check(s) failed; log in {WORK / 'app.log'}", file=sys.stderr)
        return 1
    print("security model: every administrative request refused without an administrator, "
          "printing open")
    return 0


def cases(server):
    status, (ipp_status, _) = create_printer(server, "target", f"file://{WORK / 'files'}", ADMIN)
    check(status == 200 and ipp_status == 0, f"the administrator creates a printer: {status} {ipp_status}")
    target = server.uri("/ipp/print/target")

    def printer(field):
        return lambda: printers(server).get("target", (None, None, None))[field]

    def quality_default():
        request = ipp.request("Get-Printer-Attributes", target, groups=[
            (ipp.OPERATION, ipp.text(ipp.KEYWORD, "requested-attributes", "print-quality-default"))])
        return ipp.first_int(server.ipp("/ipp/print/target", request)[1][1], "print-quality-default")

    def profile_default():
        request = ipp.request("Get-Printer-Attributes", target, groups=[
            (ipp.OPERATION, ipp.text(ipp.KEYWORD, "requested-attributes", "inkband-icc-profile-default"))])
        attrs = server.ipp("/ipp/print/target", request)[1][1]
        return (ipp.strings(attrs, "inkband-icc-profile-default") or [None])[0]

    # A profile that is not a choice, in a form made by hand: refused as an
    # invalid form, nothing changes.
    path = "/target/printing"
    status, body = form(server, path, {"inkband-icc-profile": "../../etc/passwd",
                                       "session": session_key(server, path)}, ADMIN)
    check(status == 200 and b"Invalid form data" in body and profile_default() == "none",
          f"the printing form with a path for a profile: HTTP {status}, left {profile_default()!r}")

    # Each administrative request: (name, send(who) -> HTTP status, what it
    # changes (read before and after), the value an administrator leaves).
    def ipp_case(path, make):
        return lambda who: server.ipp(path, make(), who)[0]

    def web_case(path, fields):
        return lambda who: form(server, path, dict(fields, session=session_key(server, path)), who)[0]

    table = [
        ("Set-Printer-Attributes", ipp_case("/ipp/print/target", lambda: ipp.request(
            "Set-Printer-Attributes", target,
            groups=[(ipp.PRINTER, ipp.integer(ipp.ENUM, "print-quality-default", 5))])),
         quality_default, 5),
        ("Set-Printer-Attributes: ICC profile", ipp_case("/ipp/print/target", lambda: ipp.request(
            "Set-Printer-Attributes", target,
            groups=[(ipp.PRINTER, ipp.text(ipp.KEYWORD, "inkband-icc-profile-default", "cmyk.icc"))])),
         profile_default, "cmyk.icc"),
        ("web: printing defaults (ICC profile)",
         web_case("/target/printing", {"inkband-icc-profile": "none"}), profile_default, "none"),
        ("Pause-Printer", ipp_case("/ipp/print/target", lambda: ipp.request("Pause-Printer", target)),
         printer(1), 5),
        ("Resume-Printer", ipp_case("/ipp/print/target", lambda: ipp.request("Resume-Printer", target)),
         printer(1), 3),
        # PAPPL 1.3.1 answers these without pausing or resuming anything.
        ("Pause-All-Printers", ipp_case("/ipp/system", lambda: system_request(server, PAUSE_ALL)),
         printer(1), 3),
        ("Resume-All-Printers", ipp_case("/ipp/system", lambda: system_request(server, RESUME_ALL)),
         printer(1), 3),
        ("Set-System-Attributes", ipp_case("/ipp/system", lambda: system_request(server, SET_SYSTEM, [
            (SYSTEM_GROUP, ipp.text(ipp.TEXT, "system-location", "upstairs"))])),
         lambda: system_location(server), "upstairs"),
        ("Create-Printer", lambda who: create_printer(server, "extra", f"file://{WORK / 'files'}", who)[0],
         lambda: "extra" in printers(server), True),
        ("web: pause the printer", web_case("/target/", {"action": "pause-printer"}), printer(1), 5),
        ("web: resume the printer", web_case("/target/", {"action": "resume-printer"}), printer(1), 3),
        ("web: printer settings", web_case("/target/config", {"location": "web"}),
         printer(2), "web"),
        # "extra" is the second printer made, id 2. (PAPPL 1.3.1 reports a new
        # printer's printer-id as 0 until it is loaded from the state file.)
        ("Delete-Printer", ipp_case("/ipp/system", lambda: system_request(server, DELETE_PRINTER, [
            (ipp.OPERATION, ipp.integer(ipp.INTEGER, "printer-id", 2))])),
         lambda: "extra" in printers(server), False),
        ("web: delete the printer", web_case("/target/delete", {}),
         lambda: "target" in printers(server), False),
    ]
    for name, send, read, done in table:
        for who, expected in ((None, 401), (USER, 403)):
            before = read()
            status = send(who)
            check(status == expected, f"{name} as {who or 'nobody'}: HTTP {status}, expected {expected}")
            check(read() == before, f"{name} as {who or 'nobody'} changed {before!r} to {read()!r}")
        status = send(ADMIN)
        # (A web form that deletes answers with a redirection.)
        check(status in (200, 302) and read() == done,
              f"{name} as the administrator: HTTP {status}, left {read()!r}, expected {done!r}")

    # Printing is open: a printer made for it, a job from each of them.
    create_printer(server, "open", f"file://{WORK / 'files'}", ADMIN)
    stream = (WORK / "page.prn")
    subprocess.run([JOBRUN, "-o", str(stream)], capture_output=True, check=True)
    document = stream.read_bytes()
    for who in (None, USER, ADMIN):
        request = ipp.request("Print-Job", server.uri("/ipp/print/open"), groups=[
            (ipp.OPERATION, ipp.text(ipp.MIME, "document-format", "application/vnd.inkband"))],
            user=who or "nobody")
        status, (ipp_status, attrs) = server.ipp("/ipp/print/open", request, who, document)
        check(status == 200 and ipp_status is not None and ipp_status < 0x100,
              f"Print-Job as {who or 'nobody'}: HTTP {status}, IPP {ipp_status}")

    # Another's job: only its owner (by the name the request gives, as CUPS's
    # default policy has it) and administrators cancel it.
    def print_held(owner):
        request = ipp.request("Print-Job", server.uri("/ipp/print/open"), user=owner, groups=[
            (ipp.OPERATION, ipp.text(ipp.MIME, "document-format", "application/vnd.inkband")),
            (ipp.JOB, ipp.text(ipp.KEYWORD, "job-hold-until", "indefinite"))])
        return ipp.first_int(server.ipp("/ipp/print/open", request, None, document)[1][1], "job-id")

    def cancel(job, name, who):
        request = ipp.request("Cancel-Job", server.uri("/ipp/print/open"), user=name, groups=[
            (ipp.OPERATION, ipp.integer(ipp.INTEGER, "job-id", job))])
        status, (ipp_status, _) = server.ipp("/ipp/print/open", request, who)
        return status, ipp_status

    job = print_held("alice")
    for name, who, expected in (("mallory", None, 401), ("mallory", USER, 403)):
        status, _ = cancel(job, name, who)
        check(status == expected, f"Cancel-Job of alice's job as {who or name}: HTTP {status}")
    for name, who in (("alice", None), ("anyone", ADMIN)):
        status, ipp_status = cancel(job, name, who)
        check(status == 200 and ipp_status == 0,
              f"Cancel-Job of alice's job as {who or name}: HTTP {status}, IPP {ipp_status}")
        if who is None:
            job = print_held("alice")

    # file: devices: only the file directory, for the administrator too.
    for device in ("file:///tmp", f"file://{WORK}", "file:///etc/passwd"):
        status, (ipp_status, attrs) = create_printer(server, "elsewhere", device, ADMIN)
        message = " ".join(ipp.strings(attrs, "status-message"))
        check(ipp_status is not None and ipp_status >= 0x400 and "file:" in message,
              f"Create-Printer with {device}: IPP {ipp_status} '{message}'")
        check("elsewhere" not in printers(server), f"a printer on {device} was created")

    # The local socket: root administers, the test user does not.
    cli = ["pause", "-d", "open"]
    as_user = run("setpriv", f"--reuid={USER}", f"--regid={USER}", "--init-groups", APP, *cli,
                  env=server.env, timeout=60)
    check(as_user.returncode != 0 and printers(server)["open"][1] != 5,
          f"the test user paused a printer through the local socket: {as_user.stderr}")
    as_root = run(APP, *cli, env=server.env, timeout=60)
    check(as_root.returncode == 0 and printers(server)["open"][1] == 5,
          f"root could not pause a printer through the local socket: {as_root.stderr}")


if __name__ == "__main__":
    sys.exit(main())
