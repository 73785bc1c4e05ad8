"""A module answers from a processor of its own: however busy the host, its
replies come at the module's pace. A peer standing in for one asks the host
for a larger share of the processors, so that builds and suites beside the
tests do not hold its replies past the program's response time-outs. Without
the right to raise it (not root), the peer keeps the share it has."""

import os

# Enough to keep ahead of every ordinary process on a fully loaded host while
# staying clear of the system's own most urgent work.
SHARE_NICENESS = -10


def take_module_pace():
    try:
        os.nice(SHARE_NICENESS - os.nice(0))
    except OSError:
        pass
