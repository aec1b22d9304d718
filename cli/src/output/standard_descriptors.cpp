#include "output/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace cli {

bool OpenStandardDescriptors() {
    const int directions[] = {O_WRONLY, O_RDONLY, O_WRONLY};
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
        // open() returns the lowest free number, which is this one: the
        // lower ones are open already.
        int opened = open("/dev/null", directions[descriptor] | O_NOCTTY);
        if (opened != descriptor) {
            if (opened >= 0) close(opened);
            return false;
        }
    }
    return true;
}

}  // namespace cli
