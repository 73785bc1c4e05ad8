"""A Modbus TCP module that hangs up: it resets every connection it has and
from then on answers no connect, as a module gone from the network. Its
listening socket stops accepting and its queue of connections is held full
by one of its own, so the kernel drops each connect's SYN unanswered; the
socket counts those drops, which tells a connect that never came from one
that went unanswered. Picking up again answers connects as before."""

import asyncio
import socket
import struct

# <linux/socket.h>: the socket's memory figures, the drops among them.
SO_MEMINFO = 55
SK_MEMINFO_VARS = 9
SK_MEMINFO_DROPS = 8
# asyncio's own backlog.
BACKLOG = 100


class HangUp:
    def __init__(self, server):
        """server: a pymodbus ModbusTcpServer, serving before the first call."""
        self.server = server
        self.loop = asyncio.get_event_loop()
        self.listener = None
        self.filler = None

    def take_listener(self):
        """From the first hang-up on, connections are accepted here, not by asyncio's server."""
        if self.listener is None:
            served = self.server.server.sockets[0]
            self.loop.remove_reader(served.fileno())
            self.listener = served.dup()
            self.listener.setblocking(True)
        else:
            self.loop.remove_reader(self.listener.fileno())

    def hang_up(self):
        for handler in list(self.server.active_connections.values()):
            handler.transport.get_extra_info("socket").setsockopt(
                socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            handler.transport.abort()
        if self.filler:
            return
        self.take_listener()
        self.listener.listen(0)
        self.filler = socket.create_connection(self.listener.getsockname()[:2])

    def pick_up(self):
        if not self.filler:
            return
        self.listener.accept()[0].close()
        self.filler.close()
        self.filler = None
        self.listener.listen(BACKLOG)
        self.loop.add_reader(self.listener.fileno(), self.accept)

    def accept(self):
        connection, _ = self.listener.accept()
        asyncio.ensure_future(self.loop.connect_accepted_socket(
            lambda: self.server.handler(self.server), connection))

    def set(self, hung_up):
        if hung_up:
            self.hang_up()
        else:
            self.pick_up()

    def unanswered_connects(self):
        served = self.server.server.sockets[0]
        meminfo = served.getsockopt(socket.SOL_SOCKET, SO_MEMINFO, SK_MEMINFO_VARS * 4)
        return struct.unpack("%dI" % SK_MEMINFO_VARS, meminfo)[SK_MEMINFO_DROPS]
