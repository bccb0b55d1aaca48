/*
 * Marks descriptors from 3 up close-on-exec, trying three ways in turn, each only when the one
 * before fails. First comes close_range with its close-on-exec flag. Next is a walk of
 * /proc/self/fd read through getdents64. Last is every number below the open-file limit. Only
 * fcntl and raw system calls are used, so nothing allocates.
 */
#include "vorn/platform/ChildDescriptors.h"

#include <cstddef>
#include <cstdint>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef CLOSE_RANGE_CLOEXEC
// Older headers lack the flag; this is the kernel's value for it.
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

namespace vorn {
namespace platform {

namespace {

const int firstInherited = 3;

void markCloseOnExec(int descriptor) {
    int flags = ::fcntl(descriptor, F_GETFD);
    // Numbers that are not open make F_GETFD fail and are skipped. Descriptors already marked are
    // left alone.
    if (flags >= 0 && (flags & FD_CLOEXEC) == 0) ::fcntl(descriptor, F_SETFD, flags | FD_CLOEXEC);
}

// The open descriptors as /proc lists them, read with the bare system call: opendir would allocate.
bool markListed() {
    int directory = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) return false;
    // Aligned so that dirent64 records can be read in place.
    alignas(8) char buffer[4096];
    for (;;) {
        long length = ::syscall(SYS_getdents64, directory, buffer, sizeof buffer);
        if (length < 0) {
            ::close(directory);
            return false;
        }
        if (length == 0) break;
        for (long at = 0; at < length;) {
            const dirent64* entry = reinterpret_cast<const dirent64*>(buffer + at);
            // d_reclen is the length of this record, so at moves to the next one.
            at += entry->d_reclen;
            int descriptor = 0;
            // "." and ".." fail the digit test and are skipped; a name such as "12" yields 12.
            bool number = entry->d_name[0] != '\0';
            for (const char* digit = entry->d_name; *digit != '\0' && number; ++digit) {
                number = *digit >= '0' && *digit <= '9';
                descriptor = descriptor * 10 + (*digit - '0');
            }
            // The listing's own descriptor is left out, as it is closed just below.
            if (number && descriptor >= firstInherited && descriptor != directory)
                markCloseOnExec(descriptor);
        }
    }
    ::close(directory);
    return true;
}

} // namespace

void keepOnlyStandardDescriptors() {
    if (::syscall(SYS_close_range, static_cast<unsigned int>(firstInherited), ~0U, CLOSE_RANGE_CLOEXEC) ==
        0) {
        return;
    }
    // Kernels before 5.11 know no such flag.
    if (markListed()) return;
    // Without /proc: every number up to the limit.
    rlimit limit;
    // An unlimited or unreadable limit falls back to 65536 numbers.
    rlim_t highest = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                         ? limit.rlim_cur
                         : static_cast<rlim_t>(65536);
    for (rlim_t descriptor = firstInherited; descriptor < highest; ++descriptor) {
        markCloseOnExec(static_cast<int>(descriptor));
    }
}

} // namespace platform
} // namespace vorn
