/*
 * Keeps the device files of the registry directory: reads go to VandrelRegistry, and every write
 * goes through a flushed temporary file that is renamed into place. add claims an instance number
 * by creating an empty file exclusively, then renames the full record over it. replace swaps a new
 * record in only while the device file still exists, and remove unlinks a file. Each change to the
 * directory ends with a flush of the directory itself, so the rename or unlink lasts through a
 * crash.
 */
#include "vandrelinstaller/linux/RegistryStore.h"

#include <atomic>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vandrel_installer {

using vandrel_registry::DeviceRecord;

namespace {

// Instance ids have four digits.
const unsigned int maxInstances = 10000;

// Zero-padded to four places: 7 gives "0007". Numbers stay below maxInstances, so the eight-byte
// buffer always fits.
std::string fourDigits(unsigned int number) {
    char text[8];
    std::snprintf(text, sizeof text, "%04u", number);
    return text;
}

// Writes the whole text even when write() takes only part of it, and retries after a signal
// interruption. Returns 0 or the errno value.
int writeAll(int fd, const std::string& text) {
    const char* data = text.data();
    std::size_t size = text.size();
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

} // namespace

RegistryStore::RegistryStore(std::string stateDirectory)
    : registry(stateDirectory), directory(stateDirectory) {}

int RegistryStore::read(std::vector<vandrel_registry::StoredDevice>& devices) const {
    return registry.readDevices(devices);
}

std::string RegistryStore::pathOf(const std::string& fileName) const {
    return directory + "/" + fileName;
}

// The name is the device file's name with a leading dot, and pid and counter appended, as in
// ".PORTS_0003.device.1234.5". O_EXCL makes a name already taken fail with EEXIST, so the counter
// moves on and the loop tries again.
int RegistryStore::writeTemporary(const std::string& fileName, const DeviceRecord& record,
                                  std::string& temporary) const {
    if (!record.isStorable()) {
        return EINVAL;
    }
    // The leading dot keeps readers away from it; pid and counter keep other writers away.
    static std::atomic<unsigned int> counter{0};
    int fd = -1;
    do {
        temporary =
            pathOf("." + fileName + "." + std::to_string(::getpid()) + "." + std::to_string(counter++));
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EEXIST);
    if (fd < 0) {
        return errno;
    }
    int code = writeAll(fd, record.toText());
    // The data is flushed before the rename that publishes it, so a published file is not left
    // short after a crash.
    if (code == 0 && ::fsync(fd) != 0) {
        code = errno;
    }
    if (::close(fd) != 0 && code == 0) {
        code = errno;
    }
    if (code != 0) {
        ::unlink(temporary.c_str());
    }
    return code;
}

// Errors are ignored here, because the rename or unlink has already taken effect.
void RegistryStore::syncDirectory() const {
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

int RegistryStore::add(const std::string& deviceName, DeviceRecord& record, std::string& fileName) {
    if (!record.isStorable()) {
        return EINVAL;
    }
    if (::mkdir(directory.c_str(), 0755) != 0 && errno != EEXIST) {
        return errno;
    }
    // Example: with PORTS_0000 and PORTS_0001 present, number 2 is the first whose exclusive
    // create succeeds, so the id becomes "ROOT\PORTS\0002".
    for (unsigned int number = 0; number < maxInstances; ++number) {
        std::string name = deviceName + "_" + fourDigits(number) + ".device";
        int fd = ::open(pathOf(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return errno;
        }
        ::close(fd);
        // The empty file holds the id; readers pass it over until the record is in place.
        DeviceRecord claimed = record;
        claimed.id = "ROOT\\" + deviceName + "\\" + fourDigits(number);
        std::string temporary;
        int code = writeTemporary(name, claimed, temporary);
        // The full record replaces the empty claim in one rename.
        if (code == 0 && ::rename(temporary.c_str(), pathOf(name).c_str()) != 0) {
            code = errno;
            ::unlink(temporary.c_str());
        }
        // The claim is dropped so the number is free again. record and fileName are set only on
        // success.
        if (code != 0) {
            ::unlink(pathOf(name).c_str());
            return code;
        }
        syncDirectory();
        record = claimed;
        fileName = name;
        return 0;
    }
    return ENOSPC;
}

// The exchange fails with ENOENT when the device file is gone, and then nothing is written back.
int RegistryStore::replace(const std::string& fileName, const DeviceRecord& record) {
    std::string temporary;
    int code = writeTemporary(fileName, record, temporary);
    if (code != 0) {
        return code;
    }
    // An exchange fails when the device file is gone, where a rename would bring it back.
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, pathOf(fileName).c_str(), RENAME_EXCHANGE) != 0) {
        code = errno;
        if (code == EINVAL || code == ENOSYS) {
            // A file system without exchange: the small gap between the test and the rename stays.
            code = ::access(pathOf(fileName).c_str(), F_OK) != 0 ? errno : 0;
            if (code == 0 && ::rename(temporary.c_str(), pathOf(fileName).c_str()) != 0) {
                code = errno;
            }
        }
    }
    // After an exchange the temporary name holds the old record.
    ::unlink(temporary.c_str());
    if (code == 0) {
        syncDirectory();
    }
    return code;
}

// The directory is synced only when a file was actually removed.
int RegistryStore::remove(const std::string& fileName) {
    if (::unlink(pathOf(fileName).c_str()) != 0) {
        return errno == ENOENT ? 0 : errno;
    }
    syncDirectory();
    return 0;
}

} // namespace vandrel_installer
