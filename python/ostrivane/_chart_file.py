"""The --plot file, written the way the tool writes --output: replaced only
once the whole chart has been written."""

import errno
import os
import stat
import tempfile

from ._failure import file_failure


def _new_file_mode():
    mask = os.umask(0)
    os.umask(mask)
    return 0o666 & ~mask


class ReplacedFile:
    """A file that is replaced only once the whole content has been written.

    The data goes to a temporary file beside the target, which commit()
    renames over it: a failed or interrupted run leaves the target as it was
    and no partial file behind. A target that exists and is not a regular
    file (a device, a pipe) is written directly; a symbolic link is kept and
    the file it points to replaced. Opened at once, so that an unwritable
    target is reported before the tool's run.
    """

    def __init__(self, path):
        self.name = path
        self.final = path
        self.temporary = None
        self.descriptor = None
        mode = _new_file_mode()
        try:
            status = os.stat(path)
        except OSError:
            status = None
        if status is not None:
            if stat.S_ISDIR(status.st_mode):
                error = IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR))
                raise file_failure(path, "cannot write", error)
            if not stat.S_ISREG(status.st_mode):
                try:
                    self.descriptor = os.open(path, os.O_WRONLY | os.O_CLOEXEC)
                except OSError as error:
                    raise file_failure(path, "cannot open", error) from None
                return
            mode = stat.S_IMODE(status.st_mode)
            if os.path.islink(path):
                self.final = os.path.realpath(path)
        directory, base = os.path.split(self.final)
        try:
            self.descriptor, self.temporary = tempfile.mkstemp(
                prefix=base + ".partial-", dir=directory or ".")
        except OSError as error:
            raise file_failure(path, "cannot create a file beside it", error) from None
        try:
            os.fchmod(self.descriptor, mode)
        except OSError as error:
            self.discard()
            raise file_failure(path, "cannot set the permissions of the new file", error) from None

    def write(self, data):
        view = memoryview(data)
        try:
            while view:
                view = view[os.write(self.descriptor, view):]
        except OSError as error:
            self.discard()
            raise file_failure(self.name, "cannot write", error) from None

    def commit(self):
        try:
            if self.temporary is not None:
                # The data must be on disk before the rename makes it the
                # file's content, or a crash could leave an empty file where
                # the old one was.
                os.fsync(self.descriptor)
            descriptor, self.descriptor = self.descriptor, None
            os.close(descriptor)
            if self.temporary is not None:
                os.rename(self.temporary, self.final)
                self.temporary = None
        except OSError as error:
            self.discard()
            raise file_failure(self.name, "cannot write", error) from None

    def discard(self):
        if self.descriptor is not None:
            os.close(self.descriptor)
            self.descriptor = None
        if self.temporary is not None:
            try:
                os.unlink(self.temporary)
            except OSError:
                pass
            self.temporary = None
