"""Pralu-21 behaviour of the module simulator.

Restart: a read of register 515 restarts the board, which then answers at the
address held in 132 (written there, with the rate and format in 133 and 134,
by a settings write, and kept).
"""

RESTART = 515
ADDRESS = 132


def after(sim, unit, seen, store):
    address = seen.get("address")
    if seen.get("function") == 3 and address is not None and address <= RESTART < address + (seen["count"] or 1):
        sim.move_unit(unit, store.get("holding", ADDRESS, 1)[0])
