"""Reading the application's files from a test as the application reads
them: opened without waiting, read only when a regular file, and never past
a bound. A test that plants a named pipe or a link to /dev/zero where a file
was must neither hang nor grow without end."""
import errno
import os
import stat

# The settings file holds the saved windows too: kilobytes, far below this.
SETTINGS_BYTES = 64 << 20
# A keeper's meta file, a saved record: a few hundred bytes.
RECORD_BYTES = 1 << 20
# The debug log rotates at 16 MiB.
LOG_BYTES = 64 << 20


def read_bytes(path, limit):
    """The whole file. FileNotFoundError when nothing is there; another
    OSError when it is not a regular file or longer than `limit`."""
    st = os.stat(path)
    # Looked at first, so a device is never opened; the descriptor again below.
    if not stat.S_ISREG(st.st_mode):
        raise OSError(errno.ENODEV, "not a regular file", path)
    fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC | os.O_NOCTTY)
    try:
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            raise OSError(errno.ENODEV, "not a regular file", path)
        chunks, total = [], 0
        while True:
            chunk = os.read(fd, min(1 << 20, limit + 1 - total))
            if not chunk:
                return b"".join(chunks)
            total += len(chunk)
            if total > limit:
                raise OSError(errno.EFBIG, f"larger than {limit} bytes", path)
            chunks.append(chunk)
    finally:
        os.close(fd)


def read_text(path, limit):
    return read_bytes(path, limit).decode("utf-8", errors="replace")
