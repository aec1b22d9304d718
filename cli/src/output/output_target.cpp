#include "output/output_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "reading/failure.h"
#include "reading/message_text.h"

namespace cli {

namespace {

[[noreturn]] void TargetFailure(const std::string &name, const std::string &message) {
    throw Failure(ExitFileError, name + ": " + message);
}

[[noreturn]] void TargetFailure(const std::string &name, const char *what, int error) {
    TargetFailure(name, std::string(what) + ": " + std::strerror(error));
}

std::string LinkText(const std::string &path) {
    std::vector<char> buffer(4096);
    ssize_t length = readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0) return "?";
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

bool SameFile(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The standard descriptor (1 or 2) that already writes this file, or -1.
int StandardDescriptorOf(const struct stat &status) {
    for (int descriptor : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat open;
        if (fstat(descriptor, &open) == 0 && SameFile(open, status)) return descriptor;
    }
    return -1;
}

}  // namespace

OutputTarget ResolveOutputTarget(const std::string &path, bool inPlaceAdvice) {
    OutputTarget target;
    target.path = path;
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        int error = errno;
        struct stat linkStatus;
        if (error == ENOENT && lstat(path.c_str(), &linkStatus) == 0 && S_ISLNK(linkStatus.st_mode)) {
            // A shell's '>' would create the file the link names; here links
            // are kept and their files replaced, and there is no file.
            TargetFailure(path, "a symbolic link to " + DisplayCell(LinkText(path)) +
                                    ", which does not exist; create that file or remove the link");
        }
        // A new file; a missing folder is reported when the file is created.
        if (error == ENOENT) return target;
        TargetFailure(path, "cannot open", error);
    }
    if (S_ISDIR(status.st_mode)) TargetFailure(path, "cannot write", EISDIR);

    int descriptor = StandardDescriptorOf(status);
    if (descriptor >= 0) {
        target.kind = OutputKind::Descriptor;
        target.descriptor = descriptor;
        return target;
    }
    if (!S_ISREG(status.st_mode)) {
        target.kind = OutputKind::InPlace;
        return target;
    }

    // Replace the file a symbolic link points to, keeping the link.
    if (char *resolved = realpath(path.c_str(), nullptr)) {
        target.path = resolved;
        std::free(resolved);
    }
    // Refuse what '>' would refuse (permissions, a read-only file system):
    // opening for writing without truncating shows it and changes nothing.
    int probe = open(target.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (probe < 0) TargetFailure(path, "cannot write", errno);
    close(probe);
    if (status.st_nlink > 1) {
        TargetFailure(path, "has " + std::to_string(status.st_nlink) +
                                " hard links, which replacing it would break (the other names "
                                "would keep the old content)" +
                                (inPlaceAdvice ? "; write it with '>' instead, in place" : ""));
    }
    target.exists = true;
    target.mode = status.st_mode & 07777;
    target.owner = status.st_uid;
    target.group = status.st_gid;
    return target;
}

std::string DestinationOf(const OutputTarget &target) {
    const std::size_t slash = target.path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : target.path.substr(0, slash));
    const std::string name = target.path.substr(slash == std::string::npos ? 0 : slash + 1);
    char *resolved = realpath(folder.c_str(), nullptr);
    if (resolved == nullptr) return target.path;
    std::string destination = resolved;
    std::free(resolved);
    return (destination == "/" ? "" : destination) + "/" + name;
}

}  // namespace cli
