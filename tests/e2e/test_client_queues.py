"""Clients that ask for much and read none of it. Each may have 16 MiB waiting for it, and all of
them together 64 MiB: past its own bound a client is dropped, past the shared one the client
holding most is, and every other client is answered as before."""

import fcntl
import json
import struct
import termios
import time

from harness import EndToEnd
from test_daemon_faults import Client

MEBIBYTE = 1024 * 1024


class QueueClient(Client):
    def state_size(self):
        """The length of one state reply's line, newline included."""
        self.send(2, "control.command", '{"verb":"state"}')
        while True:
            line = self.reader.readline()
            if json.loads(line)["type"] == "reply":
                return len(line)

    def ask_for_states(self, count):
        requests = "".join('{"body":{"verb":"state"},"id":%d,"name":"control.command","type":"request"}\n' % (10 + number) for number in range(count))
        try:
            self.socket.sendall(requests.encode())
        except (BrokenPipeError, ConnectionResetError):
            pass

    def wait_until_read(self):
        """Until the daemon has taken every byte sent (what the socket still holds for it is 0)."""
        while struct.unpack("i", fcntl.ioctl(self.socket.fileno(), termios.TIOCOUTQ, struct.pack("i", 0)))[0] > 0:
            time.sleep(0.01)

    def replies(self, expected):
        """(how many replies came, whether the daemon hung up first), reading until `expected`."""
        count = 0
        try:
            while count < expected:
                line = self.reader.readline()
                if not line:
                    return count, True
                count += json.loads(line)["type"] == "reply"
        except ConnectionResetError:
            return count, True
        return count, False


class ClientQueues(EndToEnd):
    def client(self, role="control"):
        client = QueueClient(self.root)
        self.addCleanup(client.close)
        self.assertEqual(client.hello(role)["type"], "reply")
        return client

    def assert_served(self, client):
        status = client.call(3, "control.command", {"verb": "status"})
        self.assertEqual((status["type"], status["body"]["pid"]), ("reply", self.daemon))

    def test_a_client_that_reads_nothing_is_dropped_past_its_bound_and_the_others_are_served(self):
        flooding = self.client()
        other = self.client()
        process = self.client("process")
        count = 24 * MEBIBYTE // flooding.state_size()
        flooding.ask_for_states(count)
        flooding.wait_until_read()
        # While it is stuck, and after it has gone, everyone else is answered.
        self.assert_served(other)
        received, hung_up = flooding.replies(count)
        self.assertTrue(hung_up)
        self.assertLess(received, count)
        self.assert_served(other)
        asked = process.call(4, "process.info", {})
        self.assertEqual((asked["type"], asked["id"]), ("reply", 4))

    def test_clients_that_read_nothing_share_one_bound_and_the_one_holding_most_is_dropped(self):
        # 15 + 4 × 13 = 67 MiB asked for: each within its own 16, together past the 64 for all.
        flooding = [self.client() for _ in range(5)]
        size = flooding[0].state_size()
        counts = [mebibytes * MEBIBYTE // size for mebibytes in (15, 13, 13, 13, 13)]
        for client, count in zip(flooding, counts):
            client.ask_for_states(count)
            client.wait_until_read()
        other = self.client()
        self.assert_served(other)
        results = [client.replies(count) for client, count in zip(flooding, counts)]
        self.assertEqual([hung_up for _, hung_up in results], [True, False, False, False, False])
        self.assertEqual([received for received, _ in results][1:], counts[1:])
        self.assert_served(other)
