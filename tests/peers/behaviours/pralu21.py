"""Pralu-21 behaviour of the module simulator.

History coils: writing a 1 to reset coil n (1114 + n for the maximum, 1181 + n
for the minimum) copies channel n's value into its history register (225 + n,
292 + n), and the coil reads back 0.

Value frames: when holding 4000 holds a frame count N > 0, each read that
touches the values (0 to 23) first loads the next of the N frames of 24 words
stored from 4001 on, so consecutive reads see frame 0, 1, …, N - 1, 0, …

Restart: a read of register 515 restarts the board, which then answers at the
address held in 132 (written there, with the rate and format in 133 and 134,
by a settings write, and kept).
"""

CHANNELS = 24
RESET_COILS = ((1114, 225), (1181, 292))
FRAME_COUNT = 4000
FRAMES = 4001
RESTART = 515
ADDRESS = 132

_next_frame = {}


def before(sim, unit, seen, store):
    if seen.get("function") != 3 or seen.get("address") is None:
        return None
    if seen["address"] >= CHANNELS:
        return None
    count = store.get("holding", FRAME_COUNT, 1)[0]
    if count <= 0:
        return None
    k = _next_frame.get(unit, 0) % count
    _next_frame[unit] = k + 1
    store.set("holding", 0, store.get("holding", FRAMES + k * CHANNELS, CHANNELS))
    return None


def after(sim, unit, seen, store):
    address = seen.get("address")
    if seen.get("function") == 3 and address is not None and address <= RESTART < address + (seen["count"] or 1):
        sim.move_unit(unit, store.get("holding", ADDRESS, 1)[0])
        return
    if seen.get("function") not in (5, 15) or address is None:
        return
    start = seen["address"]
    count = seen.get("count") or 1
    for coil_base, history in RESET_COILS:
        for n in range(CHANNELS):
            coil = coil_base + n
            if start <= coil < start + count and store.get("coils", coil, 1)[0]:
                store.set("holding", history + n, store.get("holding", n, 1))
                store.set("coils", coil, [0])
