"""One program on a pseudo-terminal of its own, watched from outside, for the benchmarks.

A session starts the program on a fresh pseudo-terminal of a given size, reads everything it
writes, and tells when a frame is complete: either the program waits for a key (blocked in
poll() on the keyboard with no time limit, read from /proc) or its output has been quiet for a
window after a marker appeared. Times are taken from the last byte written, never from the
end of the quiet window.
"""
import fcntl
import os
import select
import signal
import struct
import termios
import time

POLL_SYSCALLS = {"7", "271"}  # poll and ppoll on x86-64
NO_LIMIT = ("0xffffffff", "0xffffffffffffffff")  # a poll timeout of -1
TIMEOUT_S = 60
SETTLE_S = 0.002  # one more look for bytes in flight once the program is blocked


def waits_for_key(pid):
    """Blocked in poll() on two descriptors (keyboard and signal pipe), no time limit."""
    try:
        with open(f"/proc/{pid}/syscall") as f:
            fields = f.read().split()
    except OSError:
        return False
    if not fields or fields[0] not in POLL_SYSCALLS:
        return False
    if fields[0] == "7":
        return fields[2] == "0x2" and fields[3] in NO_LIMIT
    return fields[2] == "0x2" and fields[3] == "0x0"  # ppoll: no timespec


class Session:
    def __init__(self, argv, env, rows=25, columns=80, cwd=None):
        master, slave = os.openpty()
        # The size is set before the program starts, so its first look at the terminal sees it.
        fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        # The start is the moment of exec, taken by the child: what forking this harness costs
        # is no part of any program's start-up.
        stamp_read, stamp_write = os.pipe()
        pid = os.fork()
        if pid == 0:
            try:
                os.close(master)
                os.setsid()
                fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
                for fd in (0, 1, 2):
                    os.dup2(slave, fd)
                if slave > 2:
                    os.close(slave)
                if cwd:
                    os.chdir(cwd)
                os.write(stamp_write, struct.pack("d", time.monotonic()))
                os.execvpe(argv[0], argv, env)
            finally:
                os._exit(127)
        os.close(stamp_write)
        stamp = os.read(stamp_read, 8)
        os.close(stamp_read)
        self.start = struct.unpack("d", stamp)[0] if len(stamp) == 8 else time.monotonic()
        os.close(slave)
        self.pid, self.fd = pid, master
        self.output = bytearray()
        self.last_byte = self.start
        self.ended = False
        self.status = None

    def _read_some(self, wait_s):
        """Takes what the program wrote within wait_s; False once the terminal has closed."""
        if self.ended:
            return False
        ready, _, _ = select.select([self.fd], [], [], wait_s)
        if not ready:
            return True
        try:
            chunk = os.read(self.fd, 1 << 16)
        except OSError:
            chunk = b""
        if not chunk:
            self.ended = True
            return False
        self.last_byte = time.monotonic()
        self.output += chunk
        return True

    def read_until_frame(self, marker=None, quiet_s=None, since=0, need_output=False, also=None):
        """Reads until the frame is complete; returns the time of its last byte.

        Complete means: `marker` (if given) appeared in the output after offset `since`,
        with `need_output` at least one byte came after `since`, `also()` (if given) holds, and then either the output was quiet for `quiet_s`, or,
        without a quiet window, the program waits for a key with nothing left in flight."""
        deadline = time.monotonic() + TIMEOUT_S
        while time.monotonic() < deadline:
            if not self._read_some(0.0005):
                raise RuntimeError("the program ended before its frame was complete")
            if marker is not None and self.output.find(marker, since) < 0:
                continue
            if need_output and len(self.output) <= since:
                continue
            if also is not None and not also():
                continue
            if quiet_s is not None:
                if time.monotonic() - self.last_byte >= quiet_s:
                    return self.last_byte
            elif waits_for_key(self.pid):
                before = len(self.output)
                self._read_some(SETTLE_S)
                if len(self.output) == before:
                    return self.last_byte
        raise RuntimeError("the frame never completed")

    def wait_quiet(self, quiet_s):
        """Reads until the program has written nothing for quiet_s."""
        while True:
            left = self.last_byte + quiet_s - time.monotonic()
            if left <= 0 or not self._read_some(left):
                return

    def send(self, data):
        """Writes keys; returns the time they went and the output offset at that time."""
        self._read_some(0)  # anything already written belongs to what came before
        offset = len(self.output)
        sent = time.monotonic()
        os.write(self.fd, data)
        return sent, offset

    def peak_memory_kib(self):
        """VmHWM: the most resident memory the process has had so far."""
        try:
            with open(f"/proc/{self.pid}/status") as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        return int(line.split()[1])
        except OSError:
            pass
        return None

    def wait_exit(self):
        """Reads until the program ends; returns the time it ended."""
        while self._read_some(0.05):
            pass
        _, self.status = os.waitpid(self.pid, 0)
        ended = time.monotonic()
        os.close(self.fd)
        return ended

    def stop(self):
        """Ends the program however it is doing, and reaps it."""
        if self.status is not None:
            return
        for sig, grace in ((signal.SIGTERM, 1.0), (signal.SIGKILL, 5.0)):
            try:
                os.kill(self.pid, sig)
            except ProcessLookupError:
                pass
            deadline = time.monotonic() + grace
            while time.monotonic() < deadline:
                self._read_some(0.01)
                done, status = os.waitpid(self.pid, os.WNOHANG)
                if done:
                    self.status = status
                    os.close(self.fd)
                    return
        raise RuntimeError(f"process {self.pid} would not end")
