/*
 * Keeps runs that share a state file apart with an exclusive flock, held from the constructor
 * until the destructor closes the descriptor, and clears temporaries that ended runs left behind.
 * The lock is on a file of its own because a save renames a new file over the state, and a lock on
 * the replaced file would not stop the next run.
 */
#include "state/state_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "reading/failure.h"

namespace cli {

StateLock::StateLock(const std::string &statePath, bool wait) {
    const std::string path = statePath + ".lock";
    descriptor_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (descriptor_ < 0) {
        throw Failure(ExitFileError, path + ": cannot open the state's lock file: " + std::strerror(errno));
    }
    int result;
    do {
        result = flock(descriptor_, wait ? LOCK_EX : LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) return;
    // Kept before close can change errno. The destructor does not run when a constructor throws,
    // so the descriptor is closed here.
    const int error = errno;
    close(descriptor_);
    descriptor_ = -1;
    if (error == EWOULDBLOCK) {
        throw Failure(ExitStateBusy, statePath +
                                         ": another run is using this state (it holds " + path +
                                         "); let it end, or give --wait to wait for it");
    }
    throw Failure(ExitFileError, path + ": cannot lock: " + std::strerror(error));
}

StateLock::~StateLock() {
    if (descriptor_ >= 0) close(descriptor_);
}

// The name alone decides what is deleted, so no other run may be writing path meanwhile. For
// a.state the prefix has 16 characters and a match 22.
void RemoveStaleTemporaries(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string prefix = path.substr(slash == std::string::npos ? 0 : slash + 1) + ".partial-";
    DIR *directory = opendir(folder.c_str());
    if (directory == nullptr) return;
    while (const dirent *entry = readdir(directory)) {
        const std::size_t length = std::strlen(entry->d_name);
        // mkostemp's six characters, as OutputFile names its temporaries.
        if (length != prefix.size() + 6 || std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0) continue;
        unlinkat(dirfd(directory), entry->d_name, 0);
    }
    closedir(directory);
}

}  // namespace cli
