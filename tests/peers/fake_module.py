#!/usr/bin/python3
"""A fake Orvane Ethernet module for the tests, run in its own process.

Roles (first argument):
  json       JSON command server (the module's port 60000), on one or several
             addresses (--host a,b,...); with several, each CMD line ends
             with the address the command came to
  broadcast  answers the UDP broadcast search, for one module or for several
             NAME@ADDRESS modules, each from its own address
  dialin     connects out to a TCP server (N times with --connections) and
             serves Modbus TCP there, or with --mute never sends a byte;
             with --visits N it comes N times one after the other, each
             visit a connection of its own that ends as --close-after says
  modbus     serves the same Modbus TCP image as a listening module
  udpsend    sends datagrams to a UDP server and prints the answers
  upload     pushes an auto-upload stream to a TCP server
  stream     pushes numbered auto-upload frames at a steady pace, as a module
             does, connecting again when the server closes its connection
  churn      idle connections to a TCP server that come and go at a rate
  visitors   modules that dial in to a TCP server, stay a while answering
             its reads, leave and come back from another port, for a time

Every role prints "READY" (with its port where it listens) once it is set up,
then one line per event, flushed at once, for the test to read.
"""
import argparse
import collections
import json
import random
import select
import socket
import struct
import sys
import threading
import time

from modulepace import take_module_pace


def say(*parts):
    print(*parts, flush=True)


def module_info(password, port_modes=None):
    """port_modes: four (mode, localport) pairs replacing the default ports."""
    ports = {}
    for i in range(1, 5):
        mode, local = port_modes[i - 1] if port_modes else (str(i % 4), str(502 + i))
        ports["port%d" % i] = {"mode": mode, "protocol": "modbus",
                               "localport": local, "destip": "10.1.1.%d" % i,
                               "destport": str(600 + i)}
    return {
        "command": "read module_info ok",
        "password": password,
        "boardinfo": {"model": "Zemko-62", "vision": "V1.2", "serial": "SN0042", "userID": "DTU001"},
        "netinfo": {"mac": "00:11:22:33:44:55", "ip": "10.1.1.9", "sub": "255.255.255.0",
                    "gate": "10.1.1.1", "DNS1": "10.1.1.2", "DNS2": "10.1.1.3", "DHCP": "0",
                    "HTTP": "1", "TCP timeout": "30"},
        "portinfo": ports,
        "rs485info": {"id": "7"},
    }


def split_objects(buffer):
    """Cuts complete JSON objects off the front of buffer (commands have no line end)."""
    objects = []
    depth = 0
    in_string = False
    escaped = False
    start = None
    for i, c in enumerate(buffer):
        ch = chr(c)
        if in_string:
            if escaped:
                escaped = False
            elif ch == "\\":
                escaped = True
            elif ch == '"':
                in_string = False
            continue
        if ch == '"':
            in_string = True
        elif ch == "{":
            if depth == 0:
                start = i
            depth += 1
        elif ch == "}":
            depth -= 1
            if depth == 0:
                objects.append(buffer[start:i + 1])
                start = None
    consumed = 0
    if objects:
        consumed = buffer.rindex(objects[-1]) + len(objects[-1])
    return objects, buffer[consumed:]


def json_reply(command, fault, password, port_modes=None, userid="DTU001"):
    """The reply bytes to one command, or None for no reply."""
    line = command in ("read AI param", "read AO param")
    eol = b"" if fault == "noeol" else (b"\n" if line else b"")
    if fault == "silent" or (fault == "aosilent" and command == "read AO param"):
        return None
    if fault == "notjson":
        return b"this is not json" + eol
    if fault == "array":
        return b'["a","b"]' + eol
    if fault == "onebyte":
        return b"1"
    if fault == "oversize":
        body = json.dumps({"command": command + " ok", "fill": "x" * 5000}).encode()
        return body + eol
    if command == "read module_info":
        info = module_info(password, port_modes)
        info["boardinfo"]["userID"] = userid
        if fault == "missing":
            del info["portinfo"]
            info["rs485info"] = {"id": 7}
            info["boardinfo"]["model"] = 62
        if fault == "escapedkey":
            # The same member as JSON parsers read it, spelled with an escape.
            return json.dumps(info).replace('"password"', '"pass\\u0077ord"').encode()
        return json.dumps(info).encode()
    if line:
        return json.dumps({"command": command, "ch0": "4-20mA", "ch1": "0-10V"}).encode() + eol
    return json.dumps({"command": command + " ok"}).encode()


def parse_ports(text):
    if not text:
        return None
    pairs = [tuple(item.split(":", 1)) for item in text.split(",")]
    if len(pairs) != 4 or any(len(pair) != 2 for pair in pairs):
        raise SystemExit("--ports takes four mode:localport pairs")
    return pairs


def send_reply(conn, reply, fault):
    if fault == "split":
        half = len(reply) // 2
        conn.sendall(reply[:half])
        # Apart enough to reach the client as two reads, and well within its
        # 500 ms wait for more on a busy host.
        time.sleep(0.05)
        conn.sendall(reply[half:])
    elif fault == "trickle":
        # One byte at a time, each within the client's per-read wait.
        for i in range(len(reply)):
            conn.sendall(reply[i:i + 1])
            time.sleep(0.3)
    else:
        conn.sendall(reply)


def run_json(args):
    hosts = args.host.split(",")
    port_modes = parse_ports(args.ports)
    # With --fault held the replies wait until the Modbus port has answered.
    modbus_answered = threading.Event()
    if args.modbus_port:
        modbus = modbus_listener(hosts[0], args.modbus_port)
        threading.Thread(target=accept_modbus, args=(modbus, modbus_slave(args), args, modbus_answered.set),
                         daemon=True).start()
    # With --fault released each reply waits for a line on stdin: the test
    # lets it go once it has seen what it must while the reply is due.
    releases = threading.Semaphore(0)

    def take_releases():
        for _ in sys.stdin:
            releases.release()

    if args.fault == "released":
        threading.Thread(target=take_releases, daemon=True).start()
    servers = []
    for host in hosts:
        server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        server.bind((host, args.port))
        server.listen(64)
        servers.append(server)
    say("READY", servers[0].getsockname()[1])

    def serve(conn, host):
        buffer = b""
        with conn:
            while True:
                data = conn.recv(65536)
                if not data:
                    return
                buffer += data
                commands, buffer = split_objects(buffer)
                for raw in commands:
                    if len(hosts) > 1:
                        say("CMD", raw.hex(), host)
                    else:
                        say("CMD", raw.hex())
                    if args.fault == "refuse":
                        return
                    try:
                        command = json.loads(raw.decode()).get("command", "")
                    except ValueError:
                        command = ""
                    reply = json_reply(command, args.fault, args.password, port_modes, args.userid)
                    if reply is None:
                        continue
                    if args.fault == "held":
                        modbus_answered.wait()
                    if args.fault == "released":
                        releases.acquire()
                    send_reply(conn, reply, args.fault)

    def accept(server, host):
        while True:
            conn, _ = server.accept()
            threading.Thread(target=serve, args=(conn, host), daemon=True).start()

    for server, host in zip(servers[1:], hosts[1:]):
        threading.Thread(target=accept, args=(server, host), daemon=True).start()
    accept(servers[0], hosts[0])


def name_block(text, registers=16):
    return text.encode().ljust(2 * registers, b"\0")[:2 * registers]


def name_reply(tid, name):
    block = name_block(name)
    return tid + struct.pack(">HHBBB", 0, 3 + len(block), 0, 3, len(block)) + block


def run_broadcast(args):
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    sock.bind((args.host, args.port))
    # Several modules (--module NAME@ADDRESS) each answer from their own address.
    answerers = []
    for module in args.module:
        name, address = module.rsplit("@", 1)
        own = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        own.bind((address, 0))
        answerers.append((name, own))
    say("READY", sock.getsockname()[1])
    while True:
        request, sender = sock.recvfrom(2048)
        say("REQ", request.hex(), sender[0])
        if len(request) < 12:
            continue
        tid = request[0:2]
        if args.noise:
            # Stray datagrams that are no answer to the request.
            sock.sendto(b"\x00" * 9, sender)
            sock.sendto(b"\x12\x34" + struct.pack(">HHBBB", 0, 35, 0, 3, 32) + name_block("WRONGID"), sender)
            sock.sendto(tid + struct.pack(">HHBBB", 0, 35, 0, 0x83, 32) + name_block("WRONGFN"), sender)
            sock.sendto(tid + struct.pack(">HHBBB", 0, 35, 0, 3, 30) + name_block("WRONGBC"), sender)
            sock.sendto(b"hello there, this is not modbus at all", sender)
        if not answerers:
            sock.sendto(name_reply(tid, args.name), sender)
        for name, own in answerers:
            own.sendto(name_reply(tid, name), sender)


def parse_list(text):
    return {int(x) for x in text.split(",") if x != ""}


def text_registers(address, text):
    """dialin_peer's --holding form of text in 16 registers, high byte first."""
    words = struct.unpack(">16H", name_block(text))
    return "%d=%s" % (address, ",".join(str(w) for w in words))


def modbus_slave(args):
    """dialin_peer's Modbus image with the identification registers."""
    from dialin_peer import Slave
    holding = [text_registers(2000, args.name), text_registers(2016, args.userid),
               "0=" + ",".join(str(100 + i) for i in range(16))]
    return Slave(argparse.Namespace(holding=holding, coils=[], serial_register=-1))


def serve_modbus(conn, slave, args, answered=None):
    """Serves Modbus TCP on one connection, with faults chosen per request
    index; answered() is called after each reply."""
    from dialin_peer import pause_from, receive_exactly
    delayed = parse_list(args.delay_requests)
    silent = parse_list(args.silent_requests)
    refused = parse_list(args.refuse_requests)
    held = parse_list(args.hold_requests)
    waiting = b""
    index = 0
    while True:
        header = receive_exactly(conn, 7)
        length = struct.unpack(">H", header[4:6])[0] if header else 0
        pdu = receive_exactly(conn, length - 1) if header else None
        if pdu is None:
            say("CLOSED")
            return
        arrived = time.monotonic()
        function = pdu[0]
        start, count = struct.unpack(">HH", pdu[1:5])
        written = struct.unpack(">%dH" % count, pdu[6:6 + 2 * count]) if function == 16 else ()
        say("REQ", index, function, start, count, *written)
        if index in refused:
            reply_pdu = struct.pack(">BB", function | 0x80, 2)
        else:
            reply_pdu = slave.normal_pdu(function, pdu[1:])
        if index in delayed:
            pause_from(arrived, args.delay_ms / 1000.0)
        reply = header[:4] + struct.pack(">HB", len(reply_pdu) + 1, header[6]) + reply_pdu
        if index in held:
            waiting += reply
        elif index not in silent:
            # A held reply arrives late: after the next request, before its reply.
            conn.sendall(waiting + reply)
            waiting = b""
            if answered:
                answered()
        index += 1
        if args.close_after and index >= args.close_after:
            conn.close()
            say("CLOSED")
            return


def run_mute(host, port, count, patience):
    """Opens the connections one after the other and never sends a byte;
    they end with the process. A connection the server does not take within
    `patience` seconds (it ran out of descriptors) ends the opening."""
    conns = []
    for _ in range(count):
        try:
            conns.append(socket.create_connection((host, port), timeout=patience))
        except OSError:
            break
    say("READY", len(conns))
    threading.Event().wait()


def run_visits(host, port, slave, args, source):
    """One connection after the other, each served until it ends; a visit
    that cannot connect ends the run."""
    say("READY", 0)
    visited = 0
    for _ in range(args.visits):
        try:
            conn = socket.create_connection((host, port), timeout=30, source_address=source)
        except OSError:
            break
        conn.settimeout(None)
        serve_modbus(conn, slave, args)
        conn.close()
        visited += 1
    say("VISITED", visited)
    threading.Event().wait()


def run_dialin(args):
    host, port = args.connect.rsplit(":", 1)
    if args.mute:
        return run_mute(host, int(port), args.connections, args.patience)
    slave = modbus_slave(args)
    source = (args.bind, 0) if args.bind else None
    if args.visits:
        return run_visits(host, int(port), slave, args, source)
    conns = [socket.create_connection((host, int(port)), timeout=30, source_address=source)
             for _ in range(args.connections)]
    for conn in conns:
        conn.settimeout(None)
    say("READY", conns[0].getsockname()[1])
    others = [threading.Thread(target=serve_modbus, args=(conn, slave, args), daemon=True) for conn in conns[1:]]
    for thread in others:
        thread.start()
    serve_modbus(conns[0], slave, args)
    for thread in others:
        thread.join()


def modbus_listener(host, port):
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind((host, port))
    server.listen(8)
    return server


def accept_modbus(server, slave, args, answered=None):
    while True:
        conn, _ = server.accept()
        threading.Thread(target=serve_modbus, args=(conn, slave, args, answered), daemon=True).start()


def run_modbus(args):
    server = modbus_listener(args.host, args.port)
    say("READY", server.getsockname()[1])
    accept_modbus(server, modbus_slave(args), args)


def run_udpsend(args):
    host, port = args.to.rsplit(":", 1)
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind((args.bind, 0))
    sock.settimeout(5)
    say("READY", sock.getsockname()[1])
    for i in range(args.count):
        sock.sendto(args.payload.encode(), (host, int(port)))
        try:
            data, _ = sock.recvfrom(2048)
            say("ANSWER", data.hex())
        except socket.timeout:
            say("NOANSWER")
    say("DONE")


def run_upload(args):
    host, port = args.connect.rsplit(":", 1)
    say("READY")
    source = (args.bind, 0) if args.bind else None
    for round_ in args.rounds:
        conn = socket.create_connection((host, int(port)), timeout=10, source_address=source)
        say("CONNECTED", conn.getsockname()[1])
        for chunk in round_.split(","):
            conn.sendall(bytes.fromhex(chunk))
            time.sleep(args.pause_ms / 1000.0)
        conn.close()
        time.sleep(args.pause_ms / 1000.0)
    say("DONE")


def server_closed(conn):
    """True when the server has closed conn (or reset it); reads nothing else,
    since the server never sends. conn must be blocking (no time-out), or the
    read would wait for it."""
    try:
        return conn.recv(1, socket.MSG_DONTWAIT) == b""
    except BlockingIOError:
        return False
    except OSError:
        return True


def run_stream(args):
    """One frame each --interval-ms: word 0 is the frame's number (from 1),
    the other words 0. As a module does, it learns that the server closed
    its connection only from a send that fails, and connects again for the
    next frame. Ends on a line from stdin or after --seconds; prints CLOSED
    for each close, then DONE with the frames numbered and the closes."""
    host, port = args.connect.rsplit(":", 1)
    source = (args.bind, 0) if args.bind else None
    interval = args.interval_ms / 1000.0
    say("READY")
    conn = None
    numbered = closes = 0
    end = time.monotonic() + args.seconds
    tick = time.monotonic()
    stop = False
    while not stop and time.monotonic() < end:
        numbered += 1
        try:
            if conn is None:
                conn = socket.create_connection((host, int(port)), timeout=5, source_address=source)
                say("CONNECTED", conn.getsockname()[1])
            conn.sendall(struct.pack(">H", numbered & 0xFFFF) + bytes(2 * (args.words - 1)))
        except OSError:
            if conn is not None:
                conn.close()
                conn = None
                closes += 1
                say("CLOSED")
        # A module does not catch up on frames it was late for.
        tick = max(tick + interval, time.monotonic())
        stop = bool(select.select([sys.stdin], [], [], max(0.0, tick - time.monotonic()))[0])
    say("DONE", numbered, closes)
    threading.Event().wait()


def run_churn(args):
    """Connections opened at --rate a second that never send a byte, each
    held --hold-ms; at most --count of them, for at most --seconds. Prints
    DONE with the connections opened and those the server closed first."""
    host, port = args.connect.rsplit(":", 1)
    say("READY")
    held = collections.deque()
    opened = attempts = closed_first = 0
    start = time.monotonic()
    while attempts < args.count and time.monotonic() - start < args.seconds:
        due = start + attempts / args.rate
        now = time.monotonic()
        if due > now:
            time.sleep(due - now)
        while held and held[0][0] <= time.monotonic():
            conn = held.popleft()[1]
            closed_first += server_closed(conn)
            conn.close()
        attempts += 1
        try:
            conn = socket.create_connection((host, int(port)), timeout=1)
        except OSError:
            continue
        conn.settimeout(None)
        opened += 1
        held.append((time.monotonic() + args.hold_ms / 1000.0, conn))
    for _, conn in held:
        closed_first += server_closed(conn)
        conn.close()
    say("DONE", opened, closed_first)
    threading.Event().wait()


def visitor_reply(header, pdu, registers):
    """The reply to one request of a visitor: reads of holding registers
    from its image (zero where it holds nothing), an exception otherwise."""
    function = pdu[0]
    start, count = struct.unpack(">HH", pdu[1:5]) if len(pdu) >= 5 else (0, 0)
    if function != 3 or not 1 <= count <= 125:
        body = struct.pack(">BB", function | 0x80, 1)
    else:
        words = [registers.get(start + i, 0) for i in range(count)]
        body = struct.pack(">BB%dH" % count, 3, 2 * count, *words)
    return header[:4] + struct.pack(">HB", len(body) + 1, header[6]) + body


def visit(host, port, registers, stay):
    """One connection answering reads for `stay` seconds; False when it
    could not be made."""
    from dialin_peer import receive_exactly
    try:
        conn = socket.create_connection((host, port), timeout=10)
    except OSError:
        return False
    leave = time.monotonic() + stay
    with conn:
        while True:
            remaining = leave - time.monotonic()
            if remaining <= 0:
                return True
            conn.settimeout(remaining)
            try:
                header = receive_exactly(conn, 7)
                length = struct.unpack(">H", header[4:6])[0] if header else 0
                pdu = receive_exactly(conn, length - 1) if length > 1 else None
                if pdu is None:
                    return True
                conn.sendall(visitor_reply(header, pdu, registers))
            except (socket.timeout, OSError):
                return True


def run_visitors(args):
    """--modules modules, each visiting again and again until --seconds have
    passed: a connection of its own (from a new port) that stays --stay-min
    to --stay-max seconds, drawn at random, then --away-ms without one.
    Module n tells the board name --name and the user id --userid followed
    by n (none with an empty --userid). Prints READY, a VISITED line at the
    end of each visit and DONE with the visits made."""
    host, port = args.connect.rsplit(":", 1)
    chance = random.Random(args.seed)
    end = time.monotonic() + args.seconds
    counted = threading.Lock()
    visits = [0]

    def module(n, seed):
        own = random.Random(seed)
        registers = dict(zip(range(2000, 2016), struct.unpack(">16H", name_block(args.name))))
        if args.userid:
            registers.update(zip(range(2016, 2032), struct.unpack(">16H", name_block("%s%d" % (args.userid, n)))))
        # The modules do not all arrive at once.
        time.sleep(own.uniform(0, args.stay_min))
        while time.monotonic() < end:
            stay = min(own.uniform(args.stay_min, args.stay_max), max(0.0, end - time.monotonic()))
            if visit(host, int(port), registers, stay):
                with counted:
                    visits[0] += 1
                say("VISITED", n)
            time.sleep(args.away_ms / 1000.0)

    threads = [threading.Thread(target=module, args=(n, chance.random()), daemon=True)
               for n in range(1, args.modules + 1)]
    say("READY")
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    say("DONE", visits[0])
    threading.Event().wait()


def main():
    take_module_pace()
    parser = argparse.ArgumentParser()
    roles = parser.add_subparsers(dest="role", required=True)

    def slave_options(p):
        p.add_argument("--name", default="Zemko-62")
        p.add_argument("--userid", default="DTU001")
        p.add_argument("--delay-ms", type=int, default=0)
        p.add_argument("--delay-requests", default="")
        p.add_argument("--silent-requests", default="")
        p.add_argument("--refuse-requests", default="")
        p.add_argument("--hold-requests", default="",
                       help="replies held back until the next request has arrived")
        p.add_argument("--close-after", type=int, default=0)

    p = roles.add_parser("json")
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, default=60000)
    p.add_argument("--fault", default="none",
                   choices=["none", "refuse", "silent", "split", "oversize", "notjson",
                            "array", "missing", "noeol", "onebyte", "trickle", "released", "aosilent",
                            "escapedkey", "held"])
    p.add_argument("--password", default="pw-SECRET-41")
    p.add_argument("--ports", default="", help="four mode:localport pairs, such as 1:501,0:502,0:503,2:504")
    p.add_argument("--modbus-port", type=int, default=0,
                   help="also serves the module's Modbus TCP image there (first host)")
    slave_options(p)

    p = roles.add_parser("broadcast")
    p.add_argument("--host", default="0.0.0.0")
    p.add_argument("--port", type=int, default=5001)
    p.add_argument("--name", default="Zemko-62")
    p.add_argument("--noise", action="store_true")
    p.add_argument("--module", action="append", default=[], help="NAME@ADDRESS, answered from ADDRESS")

    p = roles.add_parser("dialin")
    p.add_argument("--connect", required=True)
    p.add_argument("--connections", type=int, default=1, help="connections opened at once, each a module")
    p.add_argument("--bind", default="", help="source address of the connections (a module's own address)")
    p.add_argument("--mute", action="store_true", help="connections that never send a byte")
    p.add_argument("--patience", type=float, default=5,
                   help="seconds a mute connection waits to be taken before the opening ends")
    p.add_argument("--visits", type=int, default=0, help="connections one after the other, each ended first")
    slave_options(p)

    p = roles.add_parser("modbus")
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, default=502)
    slave_options(p)

    p = roles.add_parser("udpsend")
    p.add_argument("--to", required=True)
    p.add_argument("--bind", default="127.0.0.1")
    p.add_argument("--count", type=int, default=1)
    p.add_argument("--payload", default="")

    p = roles.add_parser("upload")
    p.add_argument("--connect", required=True)
    p.add_argument("--pause-ms", type=int, default=50)
    p.add_argument("--bind", default="", help="source address of the connections")
    p.add_argument("rounds", nargs="+", help="one connection each: hex chunks joined by commas")

    p = roles.add_parser("stream")
    p.add_argument("--connect", required=True)
    p.add_argument("--bind", default="", help="source address of the connections (the module's own address)")
    p.add_argument("--words", type=int, default=1, help="words in each frame")
    p.add_argument("--interval-ms", type=int, default=100)
    p.add_argument("--seconds", type=float, default=120)

    p = roles.add_parser("churn")
    p.add_argument("--connect", required=True)
    p.add_argument("--rate", type=float, default=1000, help="connections a second")
    p.add_argument("--hold-ms", type=int, default=200)
    p.add_argument("--count", type=int, default=10000)
    p.add_argument("--seconds", type=float, default=10)

    p = roles.add_parser("visitors")
    p.add_argument("--connect", required=True)
    p.add_argument("--modules", type=int, default=60)
    p.add_argument("--stay-min", type=float, default=10, help="seconds")
    p.add_argument("--stay-max", type=float, default=40, help="seconds")
    p.add_argument("--away-ms", type=int, default=1000)
    p.add_argument("--seconds", type=float, default=600)
    p.add_argument("--name", default="Zemko-62")
    p.add_argument("--userid", default="VISIT", help="module n tells this followed by n; empty: no user id")
    p.add_argument("--seed", type=int, default=1)

    args = parser.parse_args()
    {"json": run_json, "broadcast": run_broadcast, "dialin": run_dialin, "modbus": run_modbus,
     "udpsend": run_udpsend, "upload": run_upload, "stream": run_stream,
     "churn": run_churn, "visitors": run_visitors}[args.role](args)


if __name__ == "__main__":
    try:
        main()
    except (KeyboardInterrupt, BrokenPipeError):
        sys.exit(0)
