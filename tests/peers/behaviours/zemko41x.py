"""Zemko-41X controller behaviour for the module simulator.

The measured values (holding 0-11) advance one tenth after every read of
them, and writing 1 to register 1999 (initialise parameters) brings back the
parameters the unit started with (holding 200-463, 513-514, coils 36-59);
the command word itself reads 0 again afterwards.
"""

_factory = {}

_PARAMETERS = (("holding", 200, 264), ("holding", 513, 2), ("coils", 36, 24))


def before(sim, unit, seen, store):
    if unit not in _factory:
        _factory[unit] = [(area, start, store.get(area, start, count))
                          for area, start, count in _PARAMETERS]
    return None


def after(sim, unit, seen, store):
    function = seen["function"]
    address = seen["address"]
    if function == 3 and address is not None and address < 12:
        count = min(seen["count"] or 0, 12 - address)
        values = store.get("holding", address, count)
        store.set("holding", address, [(v + 1) & 0xFFFF for v in values])
    elif function in (6, 16) and address == 1999 and (seen.get("values") or [0])[0] == 1:
        for area, start, values in _factory.get(unit, []):
            store.set(area, start, values)
        store.set("holding", 1999, [0])
