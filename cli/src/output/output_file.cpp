#include "output/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "reading/failure.h"
#include "output/output_target.h"
#include "output/signal_guard.h"

namespace cli {

namespace {

[[noreturn]] void FileFailure(const std::string &name, const char *what, int error) {
    throw Failure(ExitFileError, name + ": " + what + ": " + std::strerror(error));
}

mode_t NewFileMode() {
    mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

std::string FolderOf(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A file with no name in path's folder, which Commit can link there through
// /proc; -1 where the file system or the system cannot do either.
int OpenUnnamed(const std::string &path) {
    const int descriptor = open(FolderOf(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (descriptor < 0) return -1;
    const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
    if (access(link.c_str(), F_OK) != 0) {
        close(descriptor);
        return -1;
    }
    return descriptor;
}

void SyncFolder(const std::string &path) {
    // The rename is in the folder: on disk only once the folder is.
    const int descriptor = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return;
    fsync(descriptor);
    close(descriptor);
}

}  // namespace

OutputFile::OutputFile() : name_("<stdout>"), descriptor_(STDOUT_FILENO) {}

OutputFile::OutputFile(int descriptor, std::string name) : name_(std::move(name)), descriptor_(descriptor) {}

OutputFile::OutputFile(const std::string &path) : name_(path) {
    OutputTarget target = ResolveOutputTarget(path);
    if (target.kind == OutputKind::Descriptor) {
        descriptor_ = target.descriptor;
        return;
    }
    if (target.kind == OutputKind::InPlace) {
        descriptor_ = open(target.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (descriptor_ < 0) FileFailure(name_, "cannot open", errno);
        ownsDescriptor_ = true;
        return;
    }

    finalPath_ = target.path;
    descriptor_ = OpenUnnamed(finalPath_);
    if (descriptor_ >= 0) {
        unnamed_ = true;
    } else {
        std::string temporary;
        descriptor_ = CreateGuardedTemporary(finalPath_ + ".partial-XXXXXX", temporary);
        if (descriptor_ < 0) FileFailure(name_, "cannot create a file beside it", errno);
        temporaryPath_ = temporary;
    }
    ownsDescriptor_ = true;
    if (target.exists) KeepOwner(target);
    mode_t mode = target.exists ? target.mode : NewFileMode();
    // After the owner: changing it may clear the set-user-ID and set-group-ID bits.
    if (fchmod(descriptor_, mode) != 0) {
        int error = errno;
        Discard();
        FileFailure(name_, "cannot set the permissions of the new file", error);
    }
}

// The new file is made by whoever runs the tool; the file it replaces keeps
// its owner and group, or the replacement is refused, before any work: a
// file that changed hands without a word is a fault nobody finds.
void OutputFile::KeepOwner(const OutputTarget &target) {
    struct stat status;
    if (fstat(descriptor_, &status) != 0) {
        int error = errno;
        Discard();
        FileFailure(name_, "cannot create a file beside it", error);
    }
    if (status.st_uid == target.owner && status.st_gid == target.group) return;
    if (fchown(descriptor_, target.owner, target.group) != 0) {
        Discard();
        throw Failure(ExitFileError,
                      name_ + ": belongs to another user or group, which a replacement made by "
                              "this user cannot keep; write it with '>' instead, in place");
    }
}

OutputFile::~OutputFile() { Discard(); }

void OutputFile::Discard() {
    if (ownsDescriptor_) close(descriptor_);
    ownsDescriptor_ = false;
    descriptor_ = -1;
    unnamed_ = false;
    if (!temporaryPath_.empty()) {
        unlink(temporaryPath_.c_str());
        temporaryPath_.clear();
        ForgetGuardedTemporary();
    }
}

void OutputFile::Write(std::string_view data) {
    while (!data.empty()) {
        ssize_t written = write(descriptor_, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            int error = errno;
            Discard();
            if (error == EPIPE) EndByBrokenPipe();
            FileFailure(name_, "cannot write", error);
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
}

void OutputFile::Commit() {
    if (temporaryPath_.empty() && !unnamed_) {
        if (ownsDescriptor_ && close(descriptor_) != 0) {
            ownsDescriptor_ = false;
            FileFailure(name_, "cannot write", errno);
        }
        ownsDescriptor_ = false;
        return;
    }
    // The data must be on disk before the rename makes it the file's content,
    // or a crash could leave an empty file where the old one was.
    int error = 0;
    if (fsync(descriptor_) != 0) error = errno;
    if (error == 0 && unnamed_) {
        // rename needs a name; the file has one only for the moment until
        // it replaces the destination.
        std::string temporary;
        if (LinkGuardedTemporary(descriptor_, finalPath_ + ".partial-", temporary)) {
            temporaryPath_ = temporary;
        } else {
            error = errno;
        }
        unnamed_ = false;
    }
    if (close(descriptor_) != 0 && error == 0) error = errno;
    ownsDescriptor_ = false;
    if (error == 0 && rename(temporaryPath_.c_str(), finalPath_.c_str()) != 0) error = errno;
    if (error != 0) {
        Discard();
        FileFailure(name_, "cannot write", error);
    }
    temporaryPath_.clear();
    ForgetGuardedTemporary();
    SyncFolder(finalPath_);
}

}  // namespace cli
