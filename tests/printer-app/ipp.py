"""A small IPP client for the printer application's tests: builds requests
attribute by attribute (any tag, any value bytes, so requests can be wrong on
purpose), sends them over HTTP and reads the status and job attributes of the
answer."""
import http.client
import socket
import struct

# Value tags.
INTEGER, BOOLEAN, ENUM = 0x21, 0x22, 0x23
OCTETS, DATE, RESOLUTION, RANGE = 0x30, 0x31, 0x32, 0x33
BEGIN_COLLECTION, END_COLLECTION, MEMBER = 0x34, 0x37, 0x4A
TEXT, NAME, KEYWORD, URI, CHARSET, LANGUAGE, MIME = 0x41, 0x42, 0x44, 0x45, 0x47, 0x48, 0x49
NO_VALUE = 0x13
# Group tags.
OPERATION, JOB, END, PRINTER = 0x01, 0x02, 0x03, 0x04

OPS = {
    "Print-Job": 0x0002, "Validate-Job": 0x0004, "Create-Job": 0x0005,
    "Send-Document": 0x0006, "Cancel-Job": 0x0008, "Get-Job-Attributes": 0x0009,
    "Get-Jobs": 0x000A, "Get-Printer-Attributes": 0x000B, "Hold-Job": 0x000C,
    "Release-Job": 0x000D, "Pause-Printer": 0x0010, "Resume-Printer": 0x0011,
    "Set-Printer-Attributes": 0x0013, "Set-Job-Attributes": 0x0014,
    "Identify-Printer": 0x003C, "Get-System-Attributes": 0x005B,
    "Set-System-Attributes": 0x0062, "Create-Printer": 0x004C,
    "Delete-Printer": 0x004E, "Get-Printers": 0x004F, "Pause-All-Printers": 0x005D,
    "Resume-All-Printers": 0x0061, "Find-Devices": 0x402B,
}


def value(tag, data):
    """One value: its tag, an empty name and the raw value bytes."""
    return bytes([tag]) + struct.pack(">H", 0) + struct.pack(">H", len(data)) + data


def attr(tag, name, data):
    n = name.encode()
    return bytes([tag]) + struct.pack(">H", len(n)) + n + struct.pack(">H", len(data)) + data


def text(tag, name, s):
    return attr(tag, name, s.encode())


def integer(tag, name, n):
    return attr(tag, name, struct.pack(">i", n))


def collection(name, members):
    """A collection: `members` is a list of (tag, member-name, bytes)."""
    out = attr(BEGIN_COLLECTION, name, b"")
    for tag, member, data in members:
        out += attr(MEMBER, "", member.encode()) + value(tag, data)
    return out + attr(END_COLLECTION, "", b"")


def nested(name, depth):
    """A collection `depth` levels deep."""
    head = attr(BEGIN_COLLECTION, name, b"")
    inner = attr(MEMBER, "", b"c") + value(BEGIN_COLLECTION, b"")
    end = attr(END_COLLECTION, "", b"")
    return head + inner * (depth - 1) + end * depth


def request(op, uri, groups=(), request_id=1, user="tester", uri_name="printer-uri"):
    """The request bytes: operation attributes, then `groups`, a list of
    (group tag, attribute bytes) pairs; an operation attribute group entry
    (OPERATION, bytes) extends the operation group."""
    code = OPS[op] if isinstance(op, str) else op
    out = struct.pack(">BBHI", 2, 0, code, request_id) + bytes([OPERATION])
    out += text(CHARSET, "attributes-charset", "utf-8")
    out += text(LANGUAGE, "attributes-natural-language", "en")
    out += text(URI, uri_name, uri)
    out += text(NAME, "requesting-user-name", user)
    current = OPERATION
    for group, data in groups:
        if group != current:
            out += bytes([group])
            current = group
        out += data
    return out + bytes([END])


class LocalConnection(http.client.HTTPConnection):
    """HTTP over the server's local (UNIX domain) socket, where the server
    knows its client by the socket's credentials: root and the server's own
    user administer there."""

    def __init__(self, path, timeout):
        super().__init__("localhost", timeout=timeout)
        self.path = path

    def connect(self):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(self.timeout)
        self.sock.connect(self.path)


def connection(host, port, timeout=30):
    """A connection to host:port, or to the local socket `host` names when it
    is a path (port None)."""
    if host.startswith("/"):
        return LocalConnection(host, timeout)
    return http.client.HTTPConnection(host, port, timeout=timeout)


def exchange(host, port, path, body, headers=None, timeout=30):
    """POSTs `body`; returns (HTTP status, answer bytes)."""
    conn = connection(host, port, timeout)
    try:
        conn.request("POST", path, body, dict({"Content-Type": "application/ipp"}, **(headers or {})))
        reply = conn.getresponse()
        return reply.status, reply.read()
    finally:
        conn.close()


def send(host, port, path, body, document=b"", timeout=30, headers=None):
    """POSTs one request; returns (status code, attributes) where attributes
    maps each name to the list of its (tag, bytes) values, or (None, {}) when
    the server gave no IPP answer. `host` may be the path of the server's
    local socket (and `port` None)."""
    return parse(exchange(host, port, path, body + document, headers, timeout)[1])


def parse(data):
    """(status, attributes) of an IPP answer, or (None, {}) for anything else."""
    try:
        return parse_ipp(data)
    except (struct.error, IndexError):
        return None, {}


def parse_ipp(data):
    if len(data) < 9:
        return None, {}
    status = struct.unpack(">H", data[2:4])[0]
    attrs, at, name = {}, 8, None
    while at < len(data):
        tag = data[at]
        at += 1
        if tag == END:
            break
        if tag < 0x10:
            continue
        if at + 2 > len(data):
            break
        n = struct.unpack(">H", data[at:at + 2])[0]
        name = data[at + 2:at + 2 + n].decode("utf-8", "replace") or name
        at += 2 + n
        v = struct.unpack(">H", data[at:at + 2])[0]
        raw = data[at + 2:at + 2 + v]
        at += 2 + v
        attrs.setdefault(name, []).append((tag, raw))
    return status, attrs


def first_int(attrs, name, default=None):
    values = attrs.get(name)
    return struct.unpack(">i", values[0][1])[0] if values and len(values[0][1]) == 4 else default


def strings(attrs, name):
    return [raw.decode("utf-8", "replace") for _, raw in attrs.get(name, [])]
