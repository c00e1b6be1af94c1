// Reading and replacing files on POSIX systems: a private mapping for reading, a new file renamed
// over the old one for writing.
#if !defined(_WIN32) && !defined(QUILL_PORTABLE_FILES)

#include "files.hpp"

#include "quill/dom/error.hpp"
#include "quill/dom/markup.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace quill::dom {

namespace {

std::string describe(int error) {
    const char* text = std::strerror(error);
    std::string description = text ? text : "";
    while (!description.empty() && (description.back() == '\n' || description.back() == '\r'))
        description.pop_back();
    return description;
}

// Takes the error number by value, since building the strings below may change errno.
[[noreturn]] void fileFailure(const std::filesystem::path& path, int error) {
    const std::string description = describe(error);
    const std::string named = escapeControlCharacters(path.string());
    throw FileError(description.empty() ? named : named + ": " + description);
}

// Owns one descriptor and closes it once; a negative number means there is nothing to close,
// either because open failed or because close() has already run.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) noexcept
        : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // A copy would close the same number twice, and by then it might belong to another file.
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const noexcept { return fd_; }
    // Closes now, reporting what close reports (a delayed write error).
    int close() noexcept { return ::close(std::exchange(fd_, -1)); }

private:
    int fd_;
};

void releaseMapping(char* data, std::size_t size) noexcept {
    ::munmap(data, size);
}
OwnedBytes mapFile(int fd, std::size_t size) {
    // A private mapping may be written to although the file is open for reading only: changes go
    // to copies of the pages, not to the file.
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
    // The empty result has no data, which readFile takes as the sign to read the file instead.
    if (p == MAP_FAILED)
        return {};
#if defined(MADV_SEQUENTIAL)
    ::madvise(p, size, MADV_SEQUENTIAL);
#endif
    return OwnedBytes(static_cast<char*>(p), size, releaseMapping);
}

void writeAll(const std::filesystem::path& path, int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // write may take only part of the bytes: if 60 of 100 go out, the loop continues with the
        // remaining 40.
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            // A signal came before anything was written, so the same bytes are tried again.
            if (errno == EINTR)
                continue;
            fileFailure(path, errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

} // namespace

OwnedBytes readFile(const std::filesystem::path& path, std::size_t largest) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        fileFailure(path, errno);
    struct stat info {};
    // Asks about the open descriptor rather than the path, so the answers hold for the very file
    // that is read.
    if (::fstat(file.get(), &info) != 0)
        fileFailure(path, errno);
    // Opening a directory for reading succeeds on POSIX, so it has to be refused here.
    if (S_ISDIR(info.st_mode))
        fileFailure(path, EISDIR);
    if (S_ISREG(info.st_mode) && static_cast<std::uintmax_t>(info.st_size) > largest)
        detail::longerThan(path, largest);
    // mmap rejects a length of 0. Some files that report size 0, such as many in /proc, still have
    // content, which the reading below finds.
    if (S_ISREG(info.st_mode) && info.st_size > 0) {
        OwnedBytes mapped = mapFile(file.get(), static_cast<std::size_t>(info.st_size));
        // The mapping stays valid after the descriptor is closed on return.
        if (mapped.data())
            return mapped;
    }
    return detail::readToEnd(path, largest, [&](char* into, std::size_t room) {
        for (;;) {
            const ssize_t n = ::read(file.get(), into, room);
            if (n >= 0)
                return static_cast<std::size_t>(n);
            if (errno != EINTR)
                fileFailure(path, errno);
        }
    });
}

namespace detail {

void replaceFile(const std::filesystem::path& path, const std::filesystem::path& target,
                 const std::function<void(const MarkupSink&)>& write) {
    struct stat existing {};
    // stat follows symbolic links. When it fails, the target counts as new and no mode is carried
    // over.
    const bool replacing = ::stat(target.c_str(), &existing) == 0;
    if (replacing && !S_ISREG(existing.st_mode))
        throw FileError(escapeControlCharacters(path.string()) + ": not a regular file");

    // A new name beside the target: rename only replaces within one file system.
    std::random_device entropy;
    std::filesystem::path temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temporary = target;
        temporary += ".tmp" + std::to_string(entropy());
        // O_EXCL makes the check for a free name and the creation one step, so no other process
        // can take the name in between.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Only a name already taken is worth another try, up to 17 in all; any other error fails
        // at once.
        if (fd < 0 && (errno != EEXIST || attempt == 16))
            fileFailure(path, errno);
    }
    FileDescriptor file(fd);
    try {
        // The mask keeps the permission, set-id and sticky bits and drops the file type. The umask
        // cuts down the mode given to open but not the one given to fchmod.
        if (replacing && ::fchmod(file.get(), existing.st_mode & 07777) != 0)
            fileFailure(path, errno);
        write([&](std::string_view piece) { writeAll(path, file.get(), piece); });
        // The data reaches the disk before the name changes, so a crash should not leave the
        // target's name on a half-written file. If fsync fails, close() is skipped and the
        // destructor closes the descriptor.
        if (::fsync(file.get()) != 0 || file.close() != 0)
            fileFailure(path, errno);
        if (::rename(temporary.c_str(), target.c_str()) != 0)
            fileFailure(path, errno);
    } catch (...) {
        ::unlink(temporary.c_str());
        // The message was built before unlink could change errno.
        throw;
    }
}

} // namespace detail

} // namespace quill::dom

#endif
