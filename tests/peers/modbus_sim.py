#!/usr/bin/python3
"""Module simulator for the tests: a pymodbus Modbus slave over TCP, UDP (one
MBAP frame per datagram) or RTU on a serial device (a socat pty in the tests).

Configured by one JSON file (argument 1):
  {
    "transport": "tcp" | "udp" | "rtu",
    "host": "127.0.0.1", "port": 15020,        # tcp and udp
    "device": "/tmp/.../peer",                 # rtu
    "refusing": [2, 3],                        # optional: ids of other devices on the
                                               # line, which refuse every request
                                               # (exception 2); logged as requests too
    "units": {                                 # only these unit ids answer
      "1": {"map": "zemko62.json",             # optional: maps/<file> as the base image
            "behaviour": "pralu21",            # optional: behaviours/<name>.py
            "holding": {"128": [4660, 20992]}, "coils": {"0": [1, 0, 1]},
            "discrete": {"0": [1, 1]}, "input": {}}
    },
    "faults": [                                # first match wins
      {"kind": "exception" | "silence" | "delay" | "held" | "disconnect" | "wrong_unit" | "bad_crc",
       "unit": 1, "function": 3, "address": 128,   # each optional
       "after": 2,                                 # optional: spares the first 2 matching requests
       "times": 1,                                 # optional: then the fault is spent
       "code": 2, "ms": 800}
    ]
  }
"held" keeps the reply back until the next request has been answered
normally, then sends it: a late reply that comes after a later success.

A map file holds one unit's image: {"holding": {"0": [..]}, "coils": …,
"discrete": …, "input": …}; members that are not addresses ("note") are
explanations and ignored; values may be numbers or "0x.." texts. The unit's
own areas are laid over the map.

A behaviour module may define before(sim, unit, seen, store), which may
change the image or return a fault to apply to this request, and
after(sim, unit, seen, store), called after a normal reply. store.get(area,
address, count) and store.set(area, address, values) work on the unit's
image ("holding", "coils", "discrete", "input"); sim.move_unit(old, new)
gives a unit another id.

Prints "READY" once it serves, then one line per request that reached an
answering or refusing unit: "REQ " + JSON {t, function, unit, address, count, values,
served}: t in ms since start, values those of a write, served the values a
read returned (null when the read was not answered normally), and over UDP
sender, the "address:port" the request came from.

Standard input takes one JSON object per line, each answered by "ACK":
  {"faults": [...]}                                  replaces the fault list
  {"set": {"1": {"holding": {"128": [1, 2]}}}}       sets values
  {"hang_up": true} / {"hang_up": false}             tcp: resets every connection
                                                     and answers no connect
                                                     (hangup.py), or answers again
  {"unanswered_connects": true}                      tcp: prints "UNANSWERED n", the
                                                     connect tries its held queue
                                                     dropped so far, before the ACK
  {"release_held": true}                             sends the replies "held" keeps
                                                     back now: late replies to
                                                     requests the master gave up on
"""

import asyncio
import functools
import importlib.util
import json
import os
import sys
import time

from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                ModbusSlaveContext)
from pymodbus.server.async_io import (ModbusBaseRequestHandler, ModbusSerialServer,
                                      ModbusTcpServer, ModbusUdpServer)
from pymodbus.transaction import ModbusRtuFramer, ModbusSocketFramer

from faultlist import Faults
from hangup import HangUp
from modulepace import take_module_pace

HERE = os.path.dirname(os.path.abspath(__file__))
IMAGE_SIZE = 65536
AREAS = {"holding": 3, "coils": 1, "discrete": 2, "input": 4}
READ_AREAS = {1: "coils", 2: "discrete", 3: "holding", 4: "input"}
START = time.monotonic()


def number(value):
    return int(value, 0) if isinstance(value, str) else int(value)


def merged_areas(regmap):
    """The unit's image: its map file, then its own areas laid over it."""
    layers = []
    if "map" in regmap:
        with open(os.path.join(HERE, "maps", regmap["map"]), encoding="utf-8") as f:
            layers.append(json.load(f))
    layers.append(regmap)
    areas = {name: {} for name in AREAS}
    for layer in layers:
        for name in AREAS:
            for start, items in (layer.get(name) or {}).items():
                if not start.isdigit():
                    continue
                for i, value in enumerate(items):
                    areas[name][int(start) + i] = number(value)
    return areas


def block(values, size=IMAGE_SIZE):
    image = [0] * size
    for address, value in values.items():
        image[address] = value
    return ModbusSequentialDataBlock(0, image)


class Store:
    """One unit's image, by area name and zero-based address."""

    def __init__(self, slave):
        self.slave = slave

    def get(self, area, address, count=1):
        return list(self.slave.getValues(AREAS[area], address, count))

    def set(self, area, address, values):
        self.slave.setValues(AREAS[area], address, [int(v) for v in values])


def load_behaviour(name):
    path = os.path.join(HERE, "behaviours", name + ".py")
    found = importlib.util.spec_from_file_location("behaviour_" + name, path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def describe(request):
    values = getattr(request, "values", None)
    if values is None and hasattr(request, "value"):
        values = [request.value]
    if values is not None:
        values = [int(v) for v in values]
    count = getattr(request, "count", None)
    if count is None and values is not None:
        count = len(values)
    return {"t": int((time.monotonic() - START) * 1000), "function": request.function_code,
            "unit": request.unit_id, "address": getattr(request, "address", None),
            "count": count, "values": values, "served": None}


class Simulator:
    def __init__(self, config):
        self.faults = Faults(config.get("faults", []))
        self.behaviours = {}
        slaves = {}
        for unit, regmap in config["units"].items():
            areas = merged_areas(regmap)
            slaves[int(unit)] = ModbusSlaveContext(
                hr=block(areas["holding"]), co=block(areas["coils"]),
                di=block(areas["discrete"]), ir=block(areas["input"]), zero_mode=True)
            if "behaviour" in regmap:
                self.behaviours[int(unit)] = load_behaviour(regmap["behaviour"])
        self.units = set(slaves)
        self.held = []
        self.line = None  # HangUp of a TCP server
        # One tiny image serves every refusing id: it is never read.
        self.refusing = set(int(u) for u in config.get("refusing", [])) - self.units
        if self.refusing:
            nothing = ModbusSlaveContext(hr=block({}, 1), co=block({}, 1), di=block({}, 1),
                                         ir=block({}, 1), zero_mode=True)
            for unit in self.refusing:
                slaves[unit] = nothing
        self.context = ModbusServerContext(slaves=slaves, single=False)

    def store(self, unit):
        return Store(self.context[unit])

    def move_unit(self, old, new):
        if old == new or old not in self.units:
            return
        slave = self.context[old]
        del self.context[old]
        self.context[new] = slave
        self.units.discard(old)
        self.units.add(new)
        self.refusing.discard(new)
        if old in self.behaviours:
            self.behaviours[new] = self.behaviours.pop(old)

    def control(self, line):
        command = json.loads(line)
        if "faults" in command:
            self.faults = Faults(command["faults"])
        for unit, areas in command.get("set", {}).items():
            for area, starts in areas.items():
                for start, values in starts.items():
                    self.store(int(unit)).set(area, int(start), [number(v) for v in values])
        if "hang_up" in command:
            self.line.set(command["hang_up"])
        if "unanswered_connects" in command:
            print("UNANSWERED %d" % self.line.unanswered_connects(), flush=True)
        if command.get("release_held"):
            self.release_held()
        # Once what the command set off has run, such as a hang-up's resets.
        asyncio.get_event_loop().call_soon(functools.partial(print, "ACK", flush=True))

    def hook(self, unit, name, seen):
        function = getattr(self.behaviours.get(unit), name, None)
        return function(self, unit, seen, self.store(unit)) if function else None

    def served(self, unit, seen):
        area = READ_AREAS.get(seen["function"])
        if area is None or seen["count"] is None:
            return None
        return self.store(unit).get(area, seen["address"], seen["count"])

    def install(self):
        serve = ModbusBaseRequestHandler.execute
        sim = self

        def answer(handler, request, addr, wrong_unit=False, bad_crc=False):
            response = request.execute(sim.context[request.unit_id])
            response.transaction_id = request.transaction_id
            response.unit_id = (request.unit_id % 255) + 1 if wrong_unit else request.unit_id
            packet = bytearray(handler.framer.buildPacket(response))
            if bad_crc:
                packet[-1] ^= 0xFF
            handler.send(bytes(packet), *addr, skip_encoding=True)

        def execute(handler, request, *addr):
            # A delay counts from here, however long logging takes on a busy machine.
            arrived = asyncio.get_event_loop().time()
            unit = request.unit_id
            if unit not in sim.units and unit not in sim.refusing:
                return  # other units stay silent
            seen = describe(request)
            if addr and addr[0]:
                seen["sender"] = "%s:%d" % tuple(addr[0][:2])
            if unit in sim.refusing:
                fault = {"kind": "exception", "code": 2}
            else:
                fault = sim.hook(unit, "before", seen) or sim.faults.match(seen)
            kind = fault["kind"] if fault else None
            if kind in (None, "delay", "held", "wrong_unit", "bad_crc"):
                seen["served"] = sim.served(unit, seen)
            print("REQ " + json.dumps(seen), flush=True)
            if kind == "silence":
                return
            if kind == "disconnect":
                handler.transport.close()
                return
            if kind == "delay":
                asyncio.get_event_loop().call_at(arrived + fault.get("ms", 800) / 1000.0,
                                                 serve, handler, request, *addr)
                return
            if kind == "held":
                sim.held.append((handler, request, addr))
                return
            if kind == "exception":
                response = request.doException(fault.get("code", 2))
                response.transaction_id = request.transaction_id
                response.unit_id = unit
                handler.send(response, *addr)
                return
            if kind in ("wrong_unit", "bad_crc"):
                answer(handler, request, addr, kind == "wrong_unit", kind == "bad_crc")
                return
            serve(handler, request, *addr)
            sim.hook(unit, "after", seen)
            release_held()

        def release_held():
            held, sim.held = sim.held, []
            for late in held:
                serve(late[0], late[1], *late[2])

        sim.release_held = release_held
        ModbusBaseRequestHandler.execute = execute


async def main(config):
    sim = Simulator(config)
    sim.install()
    transport = config["transport"]
    if transport == "tcp":
        server = ModbusTcpServer(sim.context, ModbusSocketFramer, None,
                                 (config["host"], config["port"]), ignore_missing_slaves=True)
        sim.line = HangUp(server)
    elif transport == "udp":
        server = ModbusUdpServer(sim.context, ModbusSocketFramer, None,
                                 (config["host"], config["port"]), ignore_missing_slaves=True)
    else:
        server = ModbusSerialServer(sim.context, ModbusRtuFramer, port=config["device"],
                                    baudrate=9600, timeout=0.005, ignore_missing_slaves=True)
        await server.start()
        if server.transport is None:
            sys.exit("cannot open " + config["device"])
    loop = asyncio.get_event_loop()

    def on_stdin():
        line = sys.stdin.readline()
        if not line:
            loop.remove_reader(sys.stdin.fileno())
        elif line.strip():
            sim.control(line)

    loop.add_reader(sys.stdin.fileno(), on_stdin)
    task = asyncio.ensure_future(server.serve_forever())
    if transport in ("tcp", "udp"):
        await server.serving
    print("READY", flush=True)
    await task


if __name__ == "__main__":
    take_module_pace()
    with open(sys.argv[1], encoding="utf-8") as f:
        asyncio.run(main(json.load(f)))
