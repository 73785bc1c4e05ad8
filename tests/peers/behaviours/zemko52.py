"""Zemko-52 logger behaviour for the module simulator.

The clock (holding 3014-3015, seconds least significant byte first) advances
one second per second from whatever was last written or set.

Writing the format command word with function 06 to 3000 starts a format:
3001 then reads 0 for as many status reads as holding 60001 says, then the
result in 60002 (1 done, 2 failed, 0 never done); when done, the free space
(3004-3005) becomes the total (3002-3003). The accepted command word is
holding 60000; any other word is refused with exception 3. Tests change
60000-60002 at run time like any other value.
"""

import time

CLOCK = 3014
STATUS = 3001
SETTINGS = 60000

_clock = {}
_format = {}


def _clock_value(store):
    high, low = store.get("holding", CLOCK, 2)
    b0, b1, b2, b3 = high >> 8, high & 0xFF, low >> 8, low & 0xFF
    return b0 | (b1 << 8) | (b2 << 16) | (b3 << 24)


def _set_clock(store, value):
    value &= 0xFFFFFFFF
    b = [(value >> shift) & 0xFF for shift in (0, 8, 16, 24)]
    store.set("holding", CLOCK, [(b[0] << 8) | b[1], (b[2] << 8) | b[3]])


def _touches(seen, address):
    start = seen["address"]
    count = seen["count"] or 0
    return start is not None and start <= address < start + count


def _advance_clock(unit, store):
    now = time.monotonic()
    value, since = _clock.get(unit, (_clock_value(store), now))
    if _clock_value(store) != value:  # set from outside: count from now
        value, since = _clock_value(store), now
    elapsed = int(now - since)
    value += elapsed
    _clock[unit] = (value, since + elapsed)
    _set_clock(store, value)


def _poll_status(unit, store):
    state = _format.get(unit)
    if state is None:
        return
    if state["reads"] > 0:
        state["reads"] -= 1
        store.set("holding", STATUS, [0])
        return
    result = state["result"]
    store.set("holding", STATUS, [result])
    if result == 1:
        store.set("holding", 3004, store.get("holding", 3002, 2))
    if result in (1, 2):
        del _format[unit]


def before(sim, unit, seen, store):
    function = seen["function"]
    if function == 6 and seen["address"] == 3000:
        word, reads, result = store.get("holding", SETTINGS, 3)
        if seen["values"] != [word]:
            return {"kind": "exception", "code": 3}
        _format[unit] = {"reads": reads, "result": result}
        store.set("holding", STATUS, [0])
        return None
    if function == 3 and _touches(seen, STATUS):
        _poll_status(unit, store)
    if function == 3 and (_touches(seen, CLOCK) or _touches(seen, CLOCK + 1)):
        _advance_clock(unit, store)
    return None


def after(sim, unit, seen, store):
    if seen["function"] == 16 and _touches(seen, CLOCK):
        _clock[unit] = (_clock_value(store), time.monotonic())
