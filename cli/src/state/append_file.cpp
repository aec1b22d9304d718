/*
 * Opens a results file at the point where new rows may start, and after they are written reports
 * how far the file reaches on disk. The constructor measures the file, holds it against the record
 * it was given or makes a first record from what is there, and leaves the descriptor's offset at
 * the committed length. Rows then go through that descriptor in sequence, and Sync turns the
 * offset they reached into the next record. Both sides use TailChecksum, so a later constructor
 * can compare what Sync returned.
 */
#include "state/append_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "crc32c.h"
#include "reading/failure.h"

namespace cli {

namespace {

// Takes errno as an argument, so it is read before the string building here can change it.
[[noreturn]] void FileFailure(const std::string &path, const char *what, int error) {
    throw Failure(ExitFileError, path + ": " + what + ": " + std::strerror(error));
}

// The checksum of the last min(length, CommittedTailBytes) bytes before
// length.
std::uint32_t TailChecksum(int descriptor, std::uint64_t length, const std::string &path) {
    const std::size_t size = length < CommittedTailBytes ? static_cast<std::size_t>(length) : CommittedTailBytes;
    std::vector<unsigned char> tail(size);
    std::size_t got = 0;
    // pread may return fewer bytes than asked, so the loop goes on from what it has: with length
    // 1000 and size 100, a first read of 30 bytes from 900 is followed by one for 70 from 930.
    // pread also leaves the descriptor's offset alone, which is where the next row goes.
    while (got < size) {
        const ssize_t read = pread(descriptor, tail.data() + got, size - got,
                                   static_cast<off_t>(length - size + got));
        if (read < 0 && errno == EINTR) continue;
        if (read < 0) FileFailure(path, "cannot read", errno);
        if (read == 0) break;
        got += static_cast<std::size_t>(read);
    }
    // If the file ended early, the checksum covers only the bytes that were read.
    tail.resize(got);
    return ostrivane::Crc32c(tail.data(), tail.size());
}

void SyncFolderOf(const std::string &path) {
    // A new file's name must be on disk too before a state names its
    // contents, or a power loss could leave a state without its file.
    const std::size_t slash = path.rfind('/');
    // "out.csv" gives ".", "/out.csv" gives "/" and "a/out.csv" gives "a".
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return;
    fsync(descriptor);
    close(descriptor);
}

}  // namespace

AppendFile::AppendFile(const std::string &path, const std::optional<CommittedResults> &committed,
                       bool stateExists)
    : path_(path) {
    // Reading is needed as well as writing, because TailChecksum reads the file back through the
    // same descriptor.
    descriptor_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (descriptor_ < 0) FileFailure(path, "cannot open", errno);
    struct stat status;
    if (fstat(descriptor_, &status) != 0) FileFailure(path, "cannot read", errno);
    if (!S_ISREG(status.st_mode)) {
        throw Failure(ExitUsageError, path + ": --append needs a regular file, which it can cut back to its "
                                             "committed length after an interrupted run");
    }
    const auto size = static_cast<std::uint64_t>(status.st_size);
    if (!committed) {
        if (size != 0 && !stateExists) {
            throw Failure(ExitUsageError,
                          path + ": already holds " + std::to_string(size) +
                              " bytes that no state records, and rows a first run writes may be among them: "
                              "give the --state that wrote it, or another --append file");
        }
        // What the file already holds counts as committed from here on; a size of 0 makes Empty()
        // true.
        committed_.length = size;
        committed_.tailChecksum = TailChecksum(descriptor_, size, path);
        // An empty file has no last byte, and size - 1 would wrap around.
        if (size != 0) {
            char last = '\n';
            if (pread(descriptor_, &last, 1, static_cast<off_t>(size - 1)) == 1 && last != '\n') {
                throw Failure(ExitDataError, path + ": its last line has no line ending; new rows "
                                                    "would join it: end it, or give another --append file");
            }
        }
        SyncFolderOf(path);
    } else {
        committed_ = *committed;
        if (size < committed_.length) {
            throw Failure(ExitDataError,
                          path + ": " + std::to_string(size) + " bytes, fewer than the " +
                              std::to_string(committed_.length) +
                              " the state has committed to it: it was cut or replaced; restore it, or "
                              "start another state and --append file");
        }
        // Compared before anything is cut, so a file with other contents is refused with its bytes
        // still in place.
        if (TailChecksum(descriptor_, committed_.length, path) != committed_.tailChecksum) {
            throw Failure(ExitDataError,
                          path + ": its committed results are not those the state saw (its bytes before " +
                              std::to_string(committed_.length) +
                              " changed): restore it, or start another state and --append file");
        }
        // With 100 bytes committed and 130 in the file, the last 30 go.
        if (size > committed_.length) {
            // Results of a run that ended before its state was saved; this
            // run writes those rows again.
            if (ftruncate(descriptor_, static_cast<off_t>(committed_.length)) != 0) {
                FileFailure(path, "cannot cut back to its committed length", errno);
            }
            std::fprintf(stderr,
                         "ostrivane: %s: removed %" PRIu64 " bytes that an interrupted run wrote after the "
                         "committed results; their rows are written again\n",
                         path.c_str(), size - committed_.length);
        }
    }
    // The offset is still 0 after opening and neither pread nor ftruncate moves it, so without
    // this step new rows would overwrite the first ones.
    if (lseek(descriptor_, static_cast<off_t>(committed_.length), SEEK_SET) < 0) {
        FileFailure(path, "cannot seek", errno);
    }
}

AppendFile::~AppendFile() {
    if (descriptor_ >= 0) close(descriptor_);
}

// The end is taken from the current offset, so it is right only while rows are written in sequence
// through Descriptor(). committed_ is left as it was: Empty() and Committed() go on describing the
// start of the run.
CommittedResults AppendFile::Sync() {
    if (fsync(descriptor_) != 0) FileFailure(path_, "cannot write", errno);
    const off_t end = lseek(descriptor_, 0, SEEK_CUR);
    if (end < 0) FileFailure(path_, "cannot seek", errno);
    CommittedResults results;
    results.length = static_cast<std::uint64_t>(end);
    results.tailChecksum = TailChecksum(descriptor_, results.length, path_);
    return results;
}

}  // namespace cli
