#!/usr/bin/env python3
"""The printer application driven as an office and an attacker would:

  stress.py SCENARIO APP INKBAND WORKDIR

SCENARIO is one of: load, cancel, devices, restart, requests, mutation,
sigterm, crawl. Each starts its own server on 127.0.0.1 with every file under
WORKDIR and stops it at the end; a scenario that outlives its deadline, a
server that stops answering or exits with a non-zero status (a sanitizer
finding) fails. Where the machine allows it (root, unshare), the test runs in
private network and mount namespaces: discovery then sees only the loopback
interface, a small full tmpfs can be mounted, and the server's local socket
(under /run for root) is the test's own. No DNS-SD daemon is ever
reachable (the system bus is pointed nowhere).

Sizes: LOAD_CLIENTS x LOAD_JOBS jobs (default 8 x 5; the full run is 16 x 15),
MUTATION_SECONDS of mutated requests (default 30).
"""
import html.parser
import http.client
import os
import random
import re
import signal
import socket
import struct
import subprocess
import sys
import threading
import time
import urllib.request

import ipp

HERE = os.path.dirname(os.path.abspath(__file__))


def log(*args):
    print(*args, flush=True)


class Failure(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Failure(what)


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Server:
    """One inkband-printer-app server; everything under `work`."""

    def __init__(self, app, work, port=None, options=()):
        self.app, self.work, self.options = app, work, list(options)
        self.port = port or free_port()
        for d in ("spool", "tmp", "home"):
            os.makedirs(os.path.join(work, d), exist_ok=True)
        # The local socket the sub-commands and add_printer use.
        self.socket = os.path.join(work, "app.sock")
        self.env = dict(os.environ, TMPDIR=os.path.join(work, "tmp"), HOME=os.path.join(work, "home"),
                        DBUS_SYSTEM_BUS_ADDRESS="unix:path=" + os.path.join(work, "no-bus"),
                        INKBAND_PRINTER_APP_SOCKET=self.socket)
        self.proc = None

    def start(self):
        self.out = open(os.path.join(self.work, "server.out"), "ab")
        self.proc = subprocess.Popen(
            [self.app, "server", "-o", "listen-hostname=127.0.0.1", "-o", "server-port=%d" % self.port,
             "-o", "spool-directory=" + os.path.join(self.work, "spool"),
             "-o", "state-file=" + os.path.join(self.work, "app.state"),
             "-o", "log-file=" + os.path.join(self.work, "app.log"), "-o", "log-level=info",
             "-o", "file-directory=" + os.path.abspath(self.work),
             "-o", "server-options=no-tls"] + [a for o in self.options for a in ("-o", o)],
            stdout=self.out, stderr=self.out, env=self.env)
        deadline = time.time() + 30
        while time.time() < deadline:
            check(self.proc.poll() is None, "the server did not start")
            try:
                socket.create_connection(("127.0.0.1", self.port), 0.5).close()
                if os.path.exists(self.socket):  # made just after the port
                    return self
            except OSError:
                pass
            time.sleep(0.1)
        raise Failure("the server did not listen")

    def stop(self, deadline=90):
        """SIGTERM; the server must exit with status 0 before the deadline."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        try:
            status = self.proc.wait(deadline)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            raise Failure("the server did not stop within %d s of SIGTERM" % deadline)
        check(status == 0, "the server exited with status %d (see %s/server.out)" % (status, self.work))

    def rss(self):
        """Resident memory in MB."""
        for line in open("/proc/%d/status" % self.proc.pid):
            if line.startswith("VmRSS:"):
                return round(int(line.split()[1]) / 1024, 1)
        return None

    def kill(self):
        self.proc.kill()
        self.proc.wait()

    def uri(self, printer=None):
        return "ipp://127.0.0.1:%d/ipp/%s" % (self.port, "print/" + printer if printer else "system")

    def call(self, op, printer=None, groups=(), document=b"", timeout=60, uri_name=None, admin=False):
        """One request over TCP, or as an administrator over the local socket."""
        path = "/ipp/print/" + printer if printer else "/ipp/system"
        body = ipp.request(op, self.uri(printer), groups,
                           uri_name=uri_name or ("printer-uri" if printer else "system-uri"))
        if admin:
            return ipp.send(self.socket, None, path, body, document, timeout)
        return ipp.send("127.0.0.1", self.port, path, body, document, timeout)

    def alive(self):
        try:
            return self.call("Get-System-Attributes", timeout=10)[0] == 0
        except OSError:
            return False

    def add_printer(self, name, device, driver="inkband"):
        status, _ = self.call("Create-Printer", groups=[
            (ipp.OPERATION, ipp.text(ipp.KEYWORD, "printer-service-type", "print")),
            (ipp.OPERATION, ipp.text(ipp.KEYWORD, "smi55357-driver", driver)),
            (ipp.OPERATION, ipp.text(ipp.URI, "smi55357-device-uri", device)),
            (ipp.PRINTER, ipp.text(ipp.NAME, "printer-name", name))], admin=True)
        check(status == 0, "Create-Printer %s: status 0x%x" % (name, status))

    def print_job(self, printer, name, fmt, data, extra=()):
        """Print-Job in draft at 300 dpi on A5 unless `extra` says otherwise."""
        job = {"print-quality": ipp.integer(ipp.ENUM, "print-quality", 3),
               "printer-resolution": ipp.attr(ipp.RESOLUTION, "printer-resolution", struct.pack(">iib", 300, 300, 3)),
               "media": ipp.text(ipp.KEYWORD, "media", "iso_a5_148x210mm")}
        for key, data_ in extra:
            job[key] = data_
        groups = [(ipp.OPERATION, ipp.text(ipp.NAME, "job-name", name)),
                  (ipp.OPERATION, ipp.text(ipp.MIME, "document-format", fmt))] + \
                 [(ipp.JOB, v) for v in job.values()]
        status, attrs = self.call("Print-Job", printer, groups, data)
        return status, ipp.first_int(attrs, "job-id")

    def job(self, printer, job_id):
        status, attrs = self.call("Get-Job-Attributes", printer,
                                  [(ipp.OPERATION, ipp.integer(ipp.INTEGER, "job-id", job_id))])
        return (ipp.first_int(attrs, "job-state", 0), ipp.strings(attrs, "job-state-reasons"),
                " ".join(ipp.strings(attrs, "job-state-message")))

    def wait_job(self, printer, job_id, deadline):
        while time.time() < deadline:
            state = self.job(printer, job_id)
            if state[0] >= 7:
                return state
            time.sleep(0.2)
        raise Failure("job %d on %s did not end (state %s)" % (job_id, printer, self.job(printer, job_id)))


def make_documents(work):
    """One document of every kind the printer takes, and the pages each prints."""
    docs = os.path.join(work, "docs")
    os.makedirs(docs, exist_ok=True)
    ps = os.path.join(docs, "page.ps")
    with open(ps, "w") as f:
        f.write("%!PS\n0 0 0 setrgbcolor 0 0 50 100 rectfill 1 1 0 setrgbcolor 50 0 50 100 rectfill showpage\n")

    def gs(device, out, *more):
        subprocess.run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=" + device,
                        "-dDEVICEWIDTHPOINTS=100", "-dDEVICEHEIGHTPOINTS=100", "-dFIXEDMEDIA",
                        "-o", out] + list(more) + [ps], check=True)
    gs("jpeg", os.path.join(docs, "d.jpg"), "-r72")
    gs("png16m", os.path.join(docs, "d.png"), "-r72")
    two = os.path.join(docs, "two.ps")
    with open(two, "w") as f:
        f.write("%!PS\n0 0 1 setrgbcolor 10 10 80 80 rectfill showpage\n1 0 0 setrgbcolor 10 10 40 40 rectfill showpage\n")
    subprocess.run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pwgraster", "-r300",
                    "-dcupsColorSpace=19", "-dcupsBitsPerColor=8", "-dDEVICEWIDTHPOINTS=100",
                    "-dDEVICEHEIGHTPOINTS=100", "-dFIXEDMEDIA", "-o", os.path.join(docs, "d.pwg"), two],
                   check=True)
    read = lambda n: open(os.path.join(docs, n), "rb").read()
    return [("pwg", "image/pwg-raster", read("d.pwg"), 2), ("jpeg", "image/jpeg", read("d.jpg"), 1),
            ("png", "image/png", read("d.png"), 1),
            ("octet", "application/octet-stream", read("d.pwg"), 2)]


def stream_pages(inkband, path):
    out = subprocess.run([inkband, "dump", "--json", path], capture_output=True, text=True)
    if out.returncode != 0:
        return None
    import json
    return len(json.loads(out.stdout)["pages"])


class Outputs:
    """The printers' directory devices: every job's output is a file
    PRINTER-ID-NAME.prn, found by its (unique) job name; every output of one
    document must be the same bytes."""

    def __init__(self, work, inkband):
        self.work, self.inkband = work, inkband
        self.reference = {}

    def path(self, printer, name):
        directory = os.path.join(self.work, "out-" + printer)
        pattern = re.compile(re.escape(printer) + r"-[0-9]+-" + re.escape(name) + r"\.prn")
        found = [f for f in os.listdir(directory) if pattern.fullmatch(f)] if os.path.isdir(directory) else []
        return os.path.join(directory, found[0] if found else name + ".prn")

    def verify(self, printer, name, kind, pages):
        path = self.path(printer, name)
        check(os.path.exists(path), "job %s completed but wrote no output" % name)
        data = open(path, "rb").read()
        got = stream_pages(self.inkband, path)
        check(got == pages, "job %s: %s pages in its output, expected %d" % (name, got, pages))
        key = (printer, kind)
        ref = self.reference.setdefault(key, data)
        check(ref == data, "job %s: output differs from the other %s jobs on %s" % (name, kind, printer))


def two_printers(server, work, outs):
    for name, driver in (("inkjet", "inkband"), ("photo", "inkband_photo")):
        os.makedirs(os.path.join(work, "out-" + name), exist_ok=True)
        server.add_printer(name, "file://" + os.path.join(work, "out-" + name), driver)
    return ["inkjet", "photo"]


def scenario_load(app, inkband, work):
    clients = int(os.environ.get("LOAD_CLIENTS", "8"))
    jobs = int(os.environ.get("LOAD_JOBS", "5"))
    docs = make_documents(work)
    server = Server(app, work).start()
    outs = Outputs(work, inkband)
    printers = two_printers(server, work, outs)
    results, errors = [], []

    def client(c):
        try:
            mine = []
            for j in range(jobs):
                kind, fmt, data, pages = docs[(c + j) % len(docs)]
                printer = printers[(c + j) % 2]
                name = "c%02dj%02d-%s" % (c, j, kind)
                status, job_id = server.print_job(printer, name, fmt, data)
                check(status == 0 and job_id, "Print-Job %s: status 0x%x" % (name, status))
                mine.append((printer, job_id, name, kind, pages))
            for printer, job_id, name, kind, pages in mine:
                state = server.wait_job(printer, job_id, time.time() + 600)
                results.append((printer, job_id, name, kind, pages, state))
        except Exception as e:  # reported below
            errors.append("client %d: %s" % (c, e))

    started = time.time()
    rss = []

    def sample():  # the server's memory once the first jobs have printed
        time.sleep(3)
        rss.append(server.rss())
    threading.Thread(target=sample, daemon=True).start()
    threads = [threading.Thread(target=client, args=(c,)) for c in range(clients)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(900)
    check(not any(t.is_alive() for t in threads), "clients still waiting after 900 s")
    check(not errors, "; ".join(errors[:5]))
    completed = 0
    for printer, job_id, name, kind, pages, state in results:
        check(state[0] == 9, "job %s ended in state %d %s %s" % (name, state[0], state[1], state[2]))
        outs.verify(printer, name, kind, pages)
        completed += 1
    log("load: %d/%d jobs completed with their own pages in %.1f s (%d clients x %d jobs); "
        "server RSS %s MB after the first jobs, %s MB at the end"
        % (completed, clients * jobs, time.time() - started, clients, jobs, rss[0] if rss else "?", server.rss()))
    check(completed == clients * jobs, "jobs missing")
    server.stop()


def scenario_cancel(app, inkband, work):
    docs = make_documents(work)
    server = Server(app, work).start()
    outs = Outputs(work, inkband)
    printers = two_printers(server, work, outs)
    submitted, lock, errors = [], threading.Lock(), []
    rng = random.Random(25)

    def submitter(c):
        try:
            for j in range(6):
                kind, fmt, data, pages = docs[(c + j) % len(docs)]
                printer = printers[(c + j) % 2]
                name = "s%02dj%02d-%s" % (c, j, kind)
                status, job_id = server.print_job(printer, name, fmt, data)
                check(status == 0, "Print-Job %s: 0x%x" % (name, status))
                with lock:
                    submitted.append((printer, job_id, name, kind, pages))
        except Exception as e:
            errors.append(str(e))

    def canceller():
        try:
            for _ in range(60):
                with lock:
                    pick = rng.choice(submitted) if submitted else None
                if pick:
                    server.call("Cancel-Job", pick[0], [(ipp.OPERATION, ipp.integer(ipp.INTEGER, "job-id", pick[1]))])
                time.sleep(0.02)
        except Exception as e:
            errors.append("cancel: %s" % e)

    threads = [threading.Thread(target=submitter, args=(c,)) for c in range(6)]
    threads += [threading.Thread(target=canceller) for _ in range(3)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(300)
    check(not errors, "; ".join(errors[:5]))
    ends = {7: 0, 8: 0, 9: 0}
    for printer, job_id, name, kind, pages in submitted:
        state = server.wait_job(printer, job_id, time.time() + 300)
        ends[state[0]] = ends.get(state[0], 0) + 1
        if state[0] == 9:
            outs.verify(printer, name, kind, pages)
        elif os.path.exists(outs.path(printer, name)) and os.path.getsize(outs.path(printer, name)):
            check(subprocess.run([inkband, "check", outs.path(printer, name)], capture_output=True).returncode == 0,
                  "canceled job %s left a damaged stream" % name)
    log("cancel storm: %d jobs, %d completed (own pages), %d canceled, %d aborted"
        % (len(submitted), ends[9], ends[7], ends[8]))
    check(server.alive(), "the server stopped answering")
    server.stop()


def try_mount_full_tmpfs(path):
    os.makedirs(path, exist_ok=True)
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=16k", "tmpfs", path], capture_output=True).returncode:
        return False
    with open(os.path.join(path, "filler"), "wb") as f:
        try:
            f.write(b"\0" * 65536)
        except OSError:
            pass
    return True


def scenario_devices(app, inkband, work):
    docs = make_documents(work)
    server = Server(app, work).start()
    # Devices are checked when a printer is added: each is made to fail after.
    dirs = {name: os.path.join(work, name) for name in ("gone", "read-only", "full-tmpfs")}
    for d in dirs.values():
        os.makedirs(d, exist_ok=True)
    os.makedirs(os.path.join(dirs["gone"], "out"))
    # (A full device is a full tmpfs: file: devices write into directories
    # inside the server's file directory only.)
    devices = {"gone": "file://" + os.path.join(dirs["gone"], "out")}
    devices.update({name: "file://" + d for name, d in dirs.items() if name != "gone"})
    if not try_mount_full_tmpfs(dirs["full-tmpfs"]):
        del devices["full-tmpfs"]
    for name, uri in devices.items():
        server.add_printer(name, uri)
    subprocess.run(["rm", "-rf", dirs["gone"]], check=True)
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "ro,size=16k", "tmpfs", dirs["read-only"]],
                      capture_output=True).returncode != 0:
        os.chmod(dirs["read-only"], 0o555)
        if os.geteuid() == 0:  # root writes there anyway
            del devices["read-only"]
    readonly = dirs["read-only"]
    os.makedirs(os.path.join(work, "out-good"), exist_ok=True)
    server.add_printer("good", "file://" + os.path.join(work, "out-good"))
    outs = Outputs(work, inkband)
    jobs = []
    for name in devices:
        for kind, fmt, data, pages in docs[:2]:
            status, job_id = server.print_job(name, "%s-%s" % (name, kind), fmt, data)
            check(status == 0, "Print-Job on %s: 0x%x" % (name, status))
            jobs.append((name, job_id, kind))
    for kind, fmt, data, pages in docs:
        status, job_id = server.print_job("good", "good-" + kind, fmt, data)
        jobs.append(("good", job_id, kind))
    for printer, job_id, kind in jobs:
        state, reasons, message = server.wait_job(printer, job_id, time.time() + 120)
        log("%-11s %-5s job %d: state %d %s %s" % (printer, kind, job_id, state, ",".join(reasons), message))
        if printer == "good":
            check(state == 9, "a job on the working printer ended in state %d" % state)
            outs.verify("good", "good-" + kind, kind, dict((d[0], d[3]) for d in docs)[kind])
        else:
            check(state in (7, 8), "a job on %s ended in state %d" % (printer, state))
            check(message and "aborted-by-system" in reasons, "no reason given for the job on %s" % printer)
    check(server.alive(), "the server stopped answering")
    server.stop()
    for path in (readonly, dirs["full-tmpfs"]):
        subprocess.run(["umount", path], capture_output=True)


def scenario_restart(app, inkband, work):
    docs = make_documents(work)
    server = Server(app, work).start()
    outs = Outputs(work, inkband)
    printers = two_printers(server, work, outs)
    # A large page keeps the first job printing while the others wait.
    big = [("printer-resolution", ipp.attr(ipp.RESOLUTION, "printer-resolution", struct.pack(">iib", 1200, 1200, 3))),
           ("print-scaling", ipp.text(ipp.KEYWORD, "print-scaling", "fill")),
           ("print-quality", ipp.integer(ipp.ENUM, "print-quality", 5)),
           ("media", ipp.text(ipp.KEYWORD, "media", "iso_a3_297x420mm"))]
    status, first = server.print_job("inkjet", "big", "image/png", docs[2][2], extra=big)
    queued = []
    for i, (kind, fmt, data, pages) in enumerate(docs):
        status, job_id = server.print_job("inkjet", "q%d-%s" % (i, kind), fmt, data)
        queued.append((job_id, "q%d-%s" % (i, kind), kind, pages))
    deadline = time.time() + 60
    while server.job("inkjet", first)[0] != 5:
        check(time.time() < deadline, "the first job never printed")
        time.sleep(0.05)
    time.sleep(1.5)  # the queued jobs saved as waiting
    server.kill()
    server = Server(app, work, server.port).start()
    state, reasons, message = server.wait_job("inkjet", first, time.time() + 60)
    check(state == 8 and "aborted-by-system" in reasons and message,
          "the interrupted job: state %d %s %s" % (state, reasons, message))
    order = []
    for job_id, name, kind, pages in queued:
        st = server.wait_job("inkjet", job_id, time.time() + 120)
        check(st[0] == 9, "queued job %s ended in state %d" % (name, st[0]))
        outs.verify("inkjet", name, kind, pages)
        order.append(os.path.getmtime(outs.path("inkjet", name)))
    check(order == sorted(order), "the queued jobs did not print oldest first")
    log("restart: the interrupted job ended aborted (%s); %d queued jobs printed oldest first"
        % (message, len(queued)))
    server.stop()


def scenario_requests(app, inkband, work):
    docs = make_documents(work)
    server = Server(app, work).start()
    outs = Outputs(work, inkband)
    two_printers(server, work, outs)
    geo = "printer-geo-location"
    cases = [
        ("nesting 10,000 deep", "Get-Printer-Attributes", [(ipp.JOB, ipp.nested("media-col", 10000))], None),
        ("nesting 17 deep", "Get-Printer-Attributes", [(ipp.JOB, ipp.nested("media-col", 17))], None),
        ("geo no-value", "Set-Printer-Attributes", [(ipp.PRINTER, ipp.attr(ipp.NO_VALUE, geo, b""))], 0x040B),
        ("geo integer", "Set-Printer-Attributes", [(ipp.PRINTER, ipp.integer(ipp.INTEGER, geo, 7))], 0x040B),
        ("empty media-col-ready", "Set-Printer-Attributes", [(ipp.PRINTER, ipp.collection("media-col-ready", []))], 0x040B),
        ("keyword media-col-ready", "Set-Printer-Attributes",
         [(ipp.PRINTER, ipp.text(ipp.KEYWORD, "media-col-ready", "iso_a4_210x297mm"))], 0x040B),
        ("print-quality-default 9", "Set-Printer-Attributes",
         [(ipp.PRINTER, ipp.integer(ipp.ENUM, "print-quality-default", 9))], 0x040B),
    ]
    for what, op, groups, expect in cases:
        try:
            status, _ = server.call(op, "inkjet", groups, timeout=30)
        except OSError:
            status = None
        log("%-26s -> %s" % (what, "no IPP answer (HTTP error)" if status is None else "0x%04x" % status))
        if expect is not None:
            check(status == expect, "%s: status %s, expected 0x%04x" % (what, status, expect))
        check(server.alive(), "the server died on: " + what)
    # Create-Job, then Release-Job of the job that has no document.
    status, attrs = server.call("Create-Job", "inkjet", [(ipp.OPERATION, ipp.text(ipp.NAME, "job-name", "empty"))])
    job_id = ipp.first_int(attrs, "job-id")
    status, _ = server.call("Release-Job", "inkjet", [(ipp.OPERATION, ipp.integer(ipp.INTEGER, "job-id", job_id))])
    log("Release-Job, no document    -> 0x%04x" % status)
    check(status == 0x0404, "Release-Job of a job with no document: 0x%04x" % status)  # not-possible
    check(server.alive(), "the server died on Release-Job")
    # Find-Devices and the Add Printer page with no DNS-SD daemon.
    status, _ = server.call("Find-Devices", groups=[], timeout=60)
    check(server.alive(), "the server died on Find-Devices (status %s)" % status)
    # (The page is an administrator's: asked for through the local socket.)
    conn = ipp.LocalConnection(server.socket, 60)
    try:
        conn.request("GET", "/addprinter")
        page = conn.getresponse().read().decode("utf-8", "replace")
    finally:
        conn.close()
    check("DNS-SD discovery skipped" in page, "the Add Printer page does not say DNS-SD was skipped")
    check(server.alive(), "the server died on GET /addprinter")
    # A job still prints after all that.
    status, job_id = server.print_job("inkjet", "after", docs[0][1], docs[0][2])
    check(server.wait_job("inkjet", job_id, time.time() + 60)[0] == 9, "the job after the requests")
    server.stop()


def mutate(rng, body):
    b = bytearray(body)
    for _ in range(rng.randint(1, 8)):
        what = rng.random()
        at = rng.randrange(len(b))
        if what < 0.4:
            b[at] = rng.randrange(256)
        elif what < 0.6:
            del b[at:at + rng.randint(1, 8)]
        elif what < 0.8:
            b[at:at] = bytes(rng.randrange(256) for _ in range(rng.randint(1, 8)))
        else:
            b[at:at] = b[rng.randrange(len(b)):][:rng.randint(1, 64)]
        if not b:
            b = bytearray(body)
    return bytes(b)


def scenario_mutation(app, inkband, work):
    seconds = float(os.environ.get("MUTATION_SECONDS", "30"))
    docs = make_documents(work)
    server = Server(app, work).start()
    outs = Outputs(work, inkband)
    two_printers(server, work, outs)
    u = server.uri("inkjet")
    seeds = [
        ipp.request("Get-Printer-Attributes", u),
        ipp.request("Print-Job", u, [(ipp.OPERATION, ipp.text(ipp.MIME, "document-format", "image/png")),
                                     (ipp.JOB, ipp.integer(ipp.ENUM, "print-quality", 3)),
                                     (ipp.JOB, ipp.collection("media-col", [(ipp.BEGIN_COLLECTION, "media-size", b"")]))]),
        ipp.request("Set-Printer-Attributes", u, [(ipp.PRINTER, ipp.text(ipp.URI, "printer-geo-location", "geo:1,2")),
                                                  (ipp.PRINTER, ipp.integer(ipp.ENUM, "print-quality-default", 4))]),
        ipp.request("Create-Job", u, [(ipp.JOB, ipp.text(ipp.KEYWORD, "job-hold-until", "indefinite"))]),
        ipp.request("Release-Job", u, [(ipp.OPERATION, ipp.integer(ipp.INTEGER, "job-id", 1))]),
        ipp.request("Cancel-Job", u, [(ipp.OPERATION, ipp.integer(ipp.INTEGER, "job-id", 2))]),
        ipp.request("Validate-Job", u, [(ipp.JOB, ipp.text(ipp.KEYWORD, "sides", "one-sided"))]),
        ipp.request("Get-Jobs", u, [(ipp.OPERATION, ipp.text(ipp.KEYWORD, "which-jobs", "all"))]),
    ]
    counts = {"sent": 0, "answered": 0}
    lock = threading.Lock()
    end = time.time() + seconds

    def sender(seed):  # eight at once: a cut-short request holds its thread a moment
        rng = random.Random(seed)
        while time.time() < end and server.proc.poll() is None:
            body = mutate(rng, rng.choice(seeds))
            doc = docs[rng.randrange(len(docs))][2][: rng.choice([0, 100, 10000, 10 ** 6])]
            try:
                status, _ = ipp.send("127.0.0.1", server.port, "/ipp/print/inkjet", body, doc, timeout=30)
            except (OSError, http.client.HTTPException):
                status = None
            with lock:
                counts["sent"] += 1
                counts["answered"] += status is not None

    base = int(os.environ.get("MUTATION_SEED", "20"))
    threads = [threading.Thread(target=sender, args=(base + i,)) for i in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(seconds + 120)
    sent, answered = counts["sent"], counts["answered"]
    check(server.proc.poll() is None, "the server died after %d mutated requests" % sent)
    check(server.alive(), "the server stopped answering after %d mutated requests" % sent)
    log("mutation: %d mutated requests in %.0f s, %d answered in IPP, server alive" % (sent, seconds, answered))
    server.stop()


def scenario_sigterm(app, inkband, work):
    server = Server(app, work).start()
    idle = []
    for _ in range(100):
        s = socket.create_connection(("127.0.0.1", server.port), 5)
        idle.append(s)
    half = []
    for _ in range(20):  # requests begun and never finished
        s = socket.create_connection(("127.0.0.1", server.port), 5)
        s.sendall(b"POST /ipp/print HTTP/1.1\r\nHost: x\r\nContent-Type: application/ipp\r\nContent-Length: 1000\r\n\r\n\x02\x00")
        half.append(s)
    time.sleep(1)
    started = time.time()
    server.stop(deadline=90)
    log("sigterm: exited with status 0 %.1f s after SIGTERM with %d idle connections"
        % (time.time() - started, len(idle) + len(half)))
    for s in idle + half:
        s.close()


class Links(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.links = set()

    def handle_starttag(self, tag, attrs):
        for k, v in attrs:
            if k in ("href", "src") and v and v.startswith("/"):
                self.links.add(v.split("#")[0])


def scenario_crawl(app, inkband, work):
    docs = make_documents(work)
    server = Server(app, work).start()
    outs = Outputs(work, inkband)
    two_printers(server, work, outs)
    base = "http://127.0.0.1:%d" % server.port
    seen, todo, fetched = set(), ["/"], 0
    while todo and fetched < 300:
        path = todo.pop()
        if path in seen:
            continue
        seen.add(path)
        try:
            with urllib.request.urlopen(base + path, timeout=60) as r:
                body = r.read()
                kind = r.headers.get("Content-Type", "")
        except urllib.error.HTTPError as e:
            body, kind = b"", ""
            check(e.code < 500, "GET %s: HTTP %d" % (path, e.code))
        fetched += 1
        check(server.alive(), "the server died on GET " + path)
        if "html" in kind:
            parser = Links()
            parser.feed(body.decode("utf-8", "replace"))
            todo.extend(sorted(parser.links - seen))
    log("crawl: %d pages fetched, the server answers" % fetched)
    # The sub-commands are PAPPL's clients: what they leave allocated at
    # exit is PAPPL's and libcups' (the server's leaks are still checked).
    env = dict(server.env, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
    png = os.path.join(work, "docs", "d.png")
    helptext = subprocess.run([app, "--help"], capture_output=True, text=True, env=env).stdout
    commands = [["drivers"], ["devices"], ["printers"], ["status"], ["options", "-d", "inkjet"],
                ["submit", "-d", "inkjet", png], ["jobs", "-d", "inkjet"], ["default"],
                ["modify", "-d", "photo", "-o", "print-quality-default=draft"],
                ["pause", "-d", "photo"], ["resume", "-d", "photo"],
                ["cancel", "-d", "inkjet", "-j", "999"], ["add", "-d", "extra", "-m", "inkband", "-v",
                                                          "file://" + os.path.join(work, "out-inkjet")],
                ["delete", "-d", "extra"], ["autoadd"]]
    for cmd in commands:
        check(cmd[0] in helptext, "--help does not list " + cmd[0])
        try:
            r = subprocess.run([app] + cmd, capture_output=True, text=True, env=env, timeout=300)
        except subprocess.TimeoutExpired:
            raise Failure("inkband-printer-app %s did not finish" % " ".join(cmd))
        log("%-48s exit %d %s" % (" ".join(cmd[:4]), r.returncode, (r.stdout + r.stderr).strip().split("\n")[0][:60]))
        check(0 <= r.returncode < 128, "inkband-printer-app %s died (exit %d)" % (" ".join(cmd), r.returncode))
        check(server.alive(), "the server died after the sub-command " + cmd[0])
    server.stop()


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    scenario, app, inkband, work = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3]), sys.argv[4]
    # Private network and mount namespaces where the machine allows them.
    if os.environ.get("STRESS_IN_NAMESPACE") != "1" and os.geteuid() == 0 and \
            subprocess.run(["unshare", "-n", "-m", "true"], capture_output=True).returncode == 0:
        os.environ["STRESS_IN_NAMESPACE"] = "1"
        # A private /run too: as root, PAPPL puts the server's local socket
        # there, which the sub-commands talk to.
        cmd = "ip link set lo up && mount -t tmpfs tmpfs /run && exec " + \
            " ".join("'%s'" % a for a in [sys.executable] + sys.argv)
        os.execvp("unshare", ["unshare", "-n", "-m", "--propagation", "private", "sh", "-c", cmd])
    subprocess.run(["rm", "-rf", work])
    os.makedirs(work)
    work = os.path.abspath(work)
    try:
        globals()["scenario_" + scenario](app, inkband, work)
    except Failure as e:
        print("FAIL (%s): %s" % (scenario, e), flush=True)
        logfile = os.path.join(work, "app.log")
        if os.path.exists(logfile):
            print("--- last lines of app.log:")
            print("".join(open(logfile, errors="replace").readlines()[-25:]))
        sys.exit(1)
    print("%s: passed" % scenario)


if __name__ == "__main__":
    main()
