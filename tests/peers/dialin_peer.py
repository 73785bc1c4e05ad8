#!/usr/bin/python3
"""Dial-in Modbus TCP slave for the tests.

Connects out to a listening master (as a module set to TCP client mode does)
and serves Modbus TCP on that connection: functions 1, 2, 3, 15 and 16 on an
image of 65536 holding registers, coils and discrete inputs. Every request is printed to
stdout as "REQ <hex bytes>" before it is served, so a test sees the exact
frames that arrived. --map loads a register-map file (the simulator's format)
as the base image; --holding, --coils and --discrete are laid over it.
--behaviour loads a model's plug-in of behaviours/ as the simulator does:
before() and after() see each normally answered request and the image
(sim is None here); a fault before() returns may only be an exception.

--stamps ends each REQ line with " @" and the milliseconds since start.

Faults, applied to the first --faulty requests (0 = all of them):
  answer     normal replies (no fault)
  silent     no reply at all
  late       the normal reply, sent --delay-ms after the request arrived
  held       the normal reply, held back until the next request has arrived
             and sent just before that one's reply
  exception  an exception reply with code --exception-code
  split      the first 5 bytes of the normal reply, the rest --delay-ms after
             the request arrived
  trailing   the normal reply and two stray bytes after it
  overlong   the normal reply with a length field 3 bytes too long
  unsolicited  a 7-byte header of another transaction, then the normal reply
  claim      a header of the right transaction claiming 254 bytes, then nothing

A fault list as the simulator takes it (faultlist.py; kinds "exception" with
"code", "silence", "delay" with "ms") comes before --mode: --faults JSON at
start, and on standard input one JSON object per line, each answered by
"ACK": {"faults": [...]} replaces the list.
"""

import argparse
import importlib.util
import json
import os
import socket
import struct
import sys
import threading
import time

from faultlist import Faults
from modulepace import take_module_pace

OUTPUT_LOCK = threading.Lock()
START = time.monotonic()


def say(line):
    with OUTPUT_LOCK:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


def parse_args():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--mode", choices=["answer", "silent", "late", "held", "exception", "split",
                                 "trailing", "overlong", "unsolicited", "claim"],
                        default="answer")
    parser.add_argument("--faulty", type=int, default=0)
    parser.add_argument("--delay-ms", type=int, default=800)
    parser.add_argument("--exception-code", type=int, default=2)
    parser.add_argument("--holding", action="append", default=[],
                        help="ADDR=V,V,... holding registers from ADDR (values may be 0x..)")
    parser.add_argument("--coils", action="append", default=[],
                        help="ADDR=0101... coils from ADDR")
    parser.add_argument("--discrete", action="append", default=[],
                        help="ADDR=0101... discrete inputs from ADDR")
    parser.add_argument("--map", default=None,
                        help="a register-map file of maps/ (or a path) as the base image")
    parser.add_argument("--behaviour", default=None,
                        help="a model behaviour of behaviours/ (the simulator's plug-ins)")
    parser.add_argument("--stamps", action="store_true", help="time stamps on the REQ lines")
    parser.add_argument("--serial-register", type=int, default=-1,
                        help="register that reads as the number of the request being served")
    parser.add_argument("--faults", default="[]", help="a JSON fault list (see above)")
    parser.add_argument("--source-address", default="", help="the local address to dial from")
    parser.add_argument("--source-port", type=int, default=0, help="the local port to dial from (0: any)")
    return parser.parse_args()


def pause_from(moment, seconds):
    """Sleeps until `seconds` after `moment` (time.monotonic()): a delay
    counted from a request's arrival stays the same however long logging and
    building the reply took on a busy machine."""
    time.sleep(max(0.0, moment + seconds - time.monotonic()))


def receive_exactly(conn, size):
    """The bytes, or None once the connection has ended (closed or reset)."""
    data = b""
    while len(data) < size:
        try:
            chunk = conn.recv(size - len(data))
        except ConnectionResetError:
            return None
        if not chunk:
            return None
        data += chunk
    return data


class Store:
    """The image as a behaviour plug-in sees it, by area name."""

    def __init__(self, slave):
        self.areas = {"holding": slave.registers, "coils": slave.coils, "discrete": slave.discrete}

    def get(self, area, address, count=1):
        return list(self.areas[area][address:address + count])

    def set(self, area, address, values):
        self.areas[area][address:address + len(values)] = [int(v) & 0xFFFF for v in values]


def load_behaviour(name):
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "behaviours", name + ".py")
    found = importlib.util.spec_from_file_location("behaviour_" + name, path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def seen_request(unit, pdu):
    """A request as the behaviours see it (the simulator's log form)."""
    function = pdu[0]
    start, count = struct.unpack(">HH", pdu[1:5])
    values = None
    if function == 16:
        values = list(struct.unpack(">%dH" % count, pdu[6:6 + 2 * count]))
    elif function == 15:
        values = [(pdu[6 + i // 8] >> (i % 8)) & 1 for i in range(count)]
    return {"function": function, "unit": unit, "address": start, "count": count, "values": values}


class Slave:
    def __init__(self, args):
        self.args = args
        self.registers = [0] * 65536
        self.coils = [0] * 65536
        self.discrete = [0] * 65536
        self.served = 0
        name = getattr(args, "behaviour", None)
        self.behaviour = load_behaviour(name) if name else None
        self.faults = Faults(json.loads(getattr(args, "faults", "[]")))
        self.faults_lock = threading.Lock()
        if getattr(args, "map", None):
            self.load_map(args.map)
        for item in args.holding:
            address, values = item.split("=")
            for i, value in enumerate(values.split(",")):
                self.registers[int(address) + i] = int(value, 0) & 0xFFFF
        for image, items in ((self.coils, args.coils),
                             (self.discrete, getattr(args, "discrete", []))):
            for item in items:
                address, bits = item.split("=")
                for i, bit in enumerate(bits):
                    image[int(address) + i] = int(bit)

    def load_map(self, name):
        path = name if os.path.isabs(name) else os.path.join(
            os.path.dirname(os.path.abspath(__file__)), "maps", name)
        with open(path, encoding="utf-8") as f:
            image = json.load(f)
        for area, target in (("holding", self.registers), ("coils", self.coils),
                             ("discrete", self.discrete)):
            for start, values in (image.get(area) or {}).items():
                if start.isdigit():
                    for i, value in enumerate(values):
                        target[int(start) + i] = (int(value, 0) if isinstance(value, str)
                                                  else int(value)) & 0xFFFF

    def normal_pdu(self, function, body):
        start, count = struct.unpack(">HH", body[:4])
        if function == 3:
            values = [self.served if start + i == self.args.serial_register
                      else self.registers[start + i] for i in range(count)]
            return struct.pack(">BB", 3, 2 * count) + struct.pack(">%dH" % count, *values)
        if function in (1, 2):
            image = self.coils if function == 1 else self.discrete
            packed = bytearray((count + 7) // 8)
            for i in range(count):
                if image[start + i]:
                    packed[i // 8] |= 1 << (i % 8)
            return struct.pack(">BB", function, len(packed)) + bytes(packed)
        if function == 16:
            values = struct.unpack(">%dH" % count, body[5:5 + 2 * count])
            self.registers[start:start + count] = values
            return struct.pack(">BHH", 16, start, count)
        if function == 15:
            for i in range(count):
                self.coils[start + i] = (body[5 + i // 8] >> (i % 8)) & 1
            return struct.pack(">BHH", 15, start, count)
        return struct.pack(">BB", function | 0x80, 1)

    def behaving_pdu(self, unit, pdu_request):
        """The normal reply, with the behaviour's hooks around it."""
        if not self.behaviour:
            return self.normal_pdu(pdu_request[0], pdu_request[1:])
        seen = seen_request(unit, pdu_request)
        store = Store(self)
        before = getattr(self.behaviour, "before", None)
        fault = before(None, unit, seen, store) if before else None
        if fault:
            if fault.get("kind") != "exception":
                raise ValueError("dialin_peer serves only exception faults of a behaviour")
            return struct.pack(">BB", pdu_request[0] | 0x80, fault.get("code", 2))
        pdu = self.normal_pdu(pdu_request[0], pdu_request[1:])
        after = getattr(self.behaviour, "after", None)
        if after:
            after(None, unit, seen, store)
        return pdu

    def control(self, line):
        command = json.loads(line)
        if "faults" in command:
            with self.faults_lock:
                self.faults = Faults(command["faults"])
        say("ACK")

    def listed_fault(self, header, pdu_request):
        seen = {"unit": header[6], "function": pdu_request[0],
                "address": struct.unpack(">H", pdu_request[1:3])[0] if len(pdu_request) >= 3 else None}
        with self.faults_lock:
            return self.faults.match(seen)

    def reply(self, header, pdu_request):
        """Returns the frame and the pause in seconds before it (late) or
        inside it (split), or None for silence; a pause of None holds the
        frame back until the next request."""
        self.served += 1
        faulty = self.args.faulty == 0 or self.served <= self.args.faulty
        mode = self.args.mode if faulty else "answer"
        exception_code = self.args.exception_code
        delay = self.args.delay_ms / 1000.0
        fault = self.listed_fault(header, pdu_request)
        if fault:
            mode = {"silence": "silent", "delay": "late"}.get(fault["kind"], fault["kind"])
            exception_code = fault.get("code", 2)
            delay = fault.get("ms", 800) / 1000.0
        if mode == "silent":
            return None
        function = pdu_request[0]
        transaction, protocol, _, unit = struct.unpack(">HHHB", header)
        if mode == "exception":
            pdu = struct.pack(">BB", function | 0x80, exception_code)
        else:
            pdu = self.behaving_pdu(unit, pdu_request)
        frame = struct.pack(">HHHB", transaction, protocol, len(pdu) + 1, unit) + pdu
        if mode == "trailing":
            frame += b"\x00\x00"
        elif mode == "overlong":
            frame = struct.pack(">HHHB", transaction, protocol, len(pdu) + 4, unit) + pdu
        elif mode == "unsolicited":
            frame = struct.pack(">HHHB", (transaction + 1) & 0xFFFF, 0, 6, unit) + frame
        elif mode == "claim":
            frame = struct.pack(">HHHB", transaction, protocol, 254, unit)
        if mode == "late":
            return frame, delay, 0
        if mode == "held":
            return frame, None, 0
        if mode == "split":
            return frame, delay, 5
        return frame, 0.0, 0


def read_controls(slave):
    for line in sys.stdin:
        if line.strip():
            slave.control(line)


def dial(args):
    if not args.source_address and not args.source_port:
        return socket.create_connection((args.host, args.port), timeout=10)
    # The port an earlier module dialled from may still be in TIME_WAIT.
    conn = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    conn.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    conn.settimeout(10)
    conn.bind((args.source_address or args.host, args.source_port))
    conn.connect((args.host, args.port))
    return conn


def main():
    take_module_pace()
    args = parse_args()
    slave = Slave(args)
    conn = dial(args)
    conn.settimeout(None)
    threading.Thread(target=read_controls, args=(slave,), daemon=True).start()
    say("CONNECTED")
    held = b""
    while True:
        header = receive_exactly(conn, 7)
        if header is None:
            break
        length = struct.unpack(">H", header[4:6])[0]
        pdu = receive_exactly(conn, length - 1)
        if pdu is None:
            break
        arrived = time.monotonic()
        stamp = " @%d" % int((arrived - START) * 1000) if args.stamps else ""
        say("REQ " + (header + pdu).hex(" ") + stamp)
        answer = slave.reply(header, pdu)
        if answer is None:
            continue
        frame, delay, cut = answer
        if delay is None:
            held += frame
            continue
        # What was held goes out just before this reply.
        if cut:
            cut += len(held)
        frame, held = held + frame, b""
        conn.sendall(frame[:cut])
        pause_from(arrived, delay)
        conn.sendall(frame[cut:])
    conn.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
