#!/usr/bin/python3
"""Module simulator for the tests: a pymodbus Modbus slave over TCP, UDP (one
MBAP frame per datagram) or RTU on a serial device (a socat pty in the tests).

Configured by one JSON file (argument 1):
  {
    "transport": "tcp" | "udp" | "rtu",
    "host": "127.0.0.1", "port": 15020,        # tcp and udp
    "device": "/tmp/.../peer",                 # rtu
    "units": {                                 # only these unit ids answer
      "1": {"holding": {"128": [4660, 20992]}, "coils": {"0": [1, 0, 1]},
            "discrete": {"0": [1, 1]}}
    },
    "faults": [                                # first match wins
      {"kind": "exception" | "silence" | "delay" | "disconnect",
       "unit": 1, "function": 3, "address": 128,   # each optional
       "times": 1,                                 # optional: then the fault is spent
       "code": 2, "ms": 800}
    ]
  }

Prints "READY" once it serves, then one line per request that reached an
answering unit: "REQ " + JSON {function, unit, address, count, values}.
"""

import asyncio
import json
import sys

from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                ModbusSlaveContext)
from pymodbus.server.async_io import (ModbusBaseRequestHandler, ModbusSerialServer,
                                      ModbusTcpServer, ModbusUdpServer)
from pymodbus.transaction import ModbusRtuFramer, ModbusSocketFramer

IMAGE_SIZE = 65536


def block(area):
    values = [0] * IMAGE_SIZE
    for start, items in (area or {}).items():
        for i, value in enumerate(items):
            values[int(start) + i] = int(value)
    return ModbusSequentialDataBlock(0, values)


def make_context(units):
    slaves = {}
    for unit, regmap in units.items():
        slaves[int(unit)] = ModbusSlaveContext(
            hr=block(regmap.get("holding")), co=block(regmap.get("coils")),
            di=block(regmap.get("discrete")), ir=block(regmap.get("input")),
            zero_mode=True)
    return ModbusServerContext(slaves=slaves, single=False)


def describe(request):
    values = getattr(request, "values", None)
    if values is not None:
        values = [int(v) for v in values]
    count = getattr(request, "count", None)
    if count is None and values is not None:
        count = len(values)
    return {"function": request.function_code, "unit": request.unit_id,
            "address": getattr(request, "address", None), "count": count,
            "values": values}


class Faults:
    def __init__(self, faults):
        self.faults = faults

    def match(self, seen):
        for fault in self.faults:
            if fault.get("times", 1) == 0 and "times" in fault:
                continue
            if any(key in fault and fault[key] != seen[key]
                   for key in ("unit", "function", "address")):
                continue
            if "times" in fault:
                fault["times"] -= 1
            return fault
        return None


def install(faults, units):
    serve = ModbusBaseRequestHandler.execute

    def execute(handler, request, *addr):
        seen = describe(request)
        if seen["unit"] not in units:
            return  # other units stay silent
        print("REQ " + json.dumps(seen), flush=True)
        fault = faults.match(seen)
        kind = fault["kind"] if fault else None
        if kind == "silence":
            return
        if kind == "disconnect":
            handler.transport.close()
            return
        if kind == "delay":
            asyncio.get_event_loop().call_later(fault.get("ms", 800) / 1000.0,
                                                serve, handler, request, *addr)
            return
        if kind == "exception":
            response = request.doException(fault.get("code", 2))
            response.transaction_id = request.transaction_id
            response.unit_id = request.unit_id
            handler.send(response, *addr)
            return
        serve(handler, request, *addr)

    ModbusBaseRequestHandler.execute = execute


async def main(config):
    units = {int(u) for u in config["units"]}
    install(Faults(config.get("faults", [])), units)
    context = make_context(config["units"])
    transport = config["transport"]
    if transport == "tcp":
        server = ModbusTcpServer(context, ModbusSocketFramer, None,
                                 (config["host"], config["port"]), ignore_missing_slaves=True)
    elif transport == "udp":
        server = ModbusUdpServer(context, ModbusSocketFramer, None,
                                 (config["host"], config["port"]), ignore_missing_slaves=True)
    else:
        server = ModbusSerialServer(context, ModbusRtuFramer, port=config["device"],
                                    baudrate=9600, timeout=0.005, ignore_missing_slaves=True)
        await server.start()
        if server.transport is None:
            sys.exit("cannot open " + config["device"])
    task = asyncio.ensure_future(server.serve_forever())
    if transport in ("tcp", "udp"):
        await server.serving
    print("READY", flush=True)
    await task


if __name__ == "__main__":
    with open(sys.argv[1], encoding="utf-8") as f:
        asyncio.run(main(json.load(f)))
