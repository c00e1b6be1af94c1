#include "platform.hpp"

#include <quill/dom/error.hpp>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kmlfolders {

namespace {

// A large input is touched once, page by page: asking for huge pages before the first touch saves
// most of the page faults. A hint only; it changes nothing where the kernel does not offer them.
void preferHugePages(std::string& buffer, std::size_t size) {
#if defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t huge = 2u << 20;
    if (size < 4 * huge)
        return;
    buffer.reserve(size);
    const auto begin = reinterpret_cast<std::uintptr_t>(buffer.data());
    const std::uintptr_t first = (begin + huge - 1) & ~(huge - 1);
    const std::uintptr_t last = (begin + size) & ~(huge - 1);
    if (last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)buffer;
    (void)size;
#endif
}

std::string describe(int error) {
    const char* text = std::strerror(error);
    std::string description = text ? text : "";
    while (!description.empty() && (description.back() == '\n' || description.back() == '\r'))
        description.pop_back();
    return description;
}

[[noreturn]] void fileFailure(const std::string& path, int error) {
    const std::string description = describe(error);
    throw quill::dom::FileError(description.empty() ? path : path + ": " + description);
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

std::string readFile(const std::string& path) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        fileFailure(path, errno);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        fileFailure(path, errno);
    std::string bytes;
    preferHugePages(bytes, S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) : 0);
    // Regular files are read to their size; anything else (a pipe, a device) until its end.
    std::size_t expected = S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) : 0;
    bytes.resize(expected ? expected : 65536);
    std::size_t have = 0;
    for (;;) {
        if (have == bytes.size()) {
            if (expected && have == expected) {
                // Probe once for growth since the size was read.
                char probe;
                const ssize_t n = ::read(file.get(), &probe, 1);
                if (n < 0) {
                    if (errno == EINTR)
                        continue;
                    fileFailure(path, errno);
                }
                if (n == 0)
                    break;
                bytes.push_back(probe);
                ++have;
                expected = 0;
            }
            bytes.resize(bytes.size() * 2);
        }
        const ssize_t n = ::read(file.get(), bytes.data() + have, bytes.size() - have);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fileFailure(path, errno);
        }
        if (n == 0)
            break;
        have += static_cast<std::size_t>(n);
    }
    bytes.resize(have);
    return bytes;
}

CrLfOutput::CrLfOutput(int fd)
    : fd_(fd)
    , buffer_(std::make_unique<char[]>(1 << 20))
    , capacity_(1 << 20) {}

CrLfOutput::~CrLfOutput() = default;

void CrLfOutput::write(std::string_view text) {
    while (!text.empty()) {
        // Keep room for the CR LF that a line feed becomes.
        if (capacity_ - used_ < 3)
            drain();
        const std::size_t room = capacity_ - used_ - 2;
        const std::size_t chunk = std::min(room, text.size());
        const void* lf = std::memchr(text.data(), '\n', chunk);
        const std::size_t plain =
            lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) : chunk;
        std::memcpy(buffer_.get() + used_, text.data(), plain);
        used_ += plain;
        text.remove_prefix(plain);
        if (lf) {
            buffer_[used_++] = '\r';
            buffer_[used_++] = '\n';
            text.remove_prefix(1);
        }
    }
}

void CrLfOutput::drain() {
    std::size_t done = 0;
    while (done < used_) {
        const ssize_t n = ::write(fd_, buffer_.get() + done, used_ - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            used_ = 0;
            throw quill::dom::FileError(" (" + describe(error) + ")");
        }
        done += static_cast<std::size_t>(n);
    }
    used_ = 0;
}

void CrLfOutput::flush() {
    drain();
}

void writeRaw(std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

} // namespace kmlfolders
