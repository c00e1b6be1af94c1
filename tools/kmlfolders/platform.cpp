#include "platform.hpp"

#include <quill/dom/error.hpp>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kmlfolders {

namespace {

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

void releaseMapping(char* data, std::size_t size) noexcept {
    ::munmap(data, size);
}
void releaseHeap(char* data, std::size_t) noexcept {
    std::free(data);
}

// The report for a mapped file that shrinks under us, prepared in advance: a signal handler may
// only write it out.
std::string gMappedFileReport;

extern "C" void onBusError(int) {
    const std::string& report = gMappedFileReport;
    if (!report.empty()) {
        const ssize_t written = ::write(STDOUT_FILENO, report.data(), report.size());
        (void)written;
    }
    ::_exit(1);
}

quill::dom::OwnedBytes mapFile(const std::string& path, int fd, std::size_t size) {
    gMappedFileReport = quill::dom::failureReport(
        quill::dom::FileError(path + ": the file was truncated while it was being read"));
    struct sigaction action {};
    action.sa_handler = onBusError;
    sigemptyset(&action.sa_mask);
    if (::sigaction(SIGBUS, &action, nullptr) != 0)
        return {};
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED)
        return {};
#if defined(MADV_SEQUENTIAL)
    ::madvise(p, size, MADV_SEQUENTIAL);
#endif
    return quill::dom::OwnedBytes(static_cast<char*>(p), size, releaseMapping);
}

// Reads until the end; for what cannot be mapped (pipes, devices, empty files).
quill::dom::OwnedBytes readAll(const std::string& path, int fd) {
    std::size_t capacity = 65536;
    std::size_t have = 0;
    std::unique_ptr<char, void (*)(void*)> data(static_cast<char*>(std::malloc(capacity)),
                                                std::free);
    if (!data)
        throw std::bad_alloc();
    for (;;) {
        if (have == capacity) {
            char* bigger = static_cast<char*>(std::realloc(data.get(), capacity * 2));
            if (!bigger)
                throw std::bad_alloc();
            (void)data.release();
            data.reset(bigger);
            capacity *= 2;
        }
        const ssize_t n = ::read(fd, data.get() + have, capacity - have);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fileFailure(path, errno);
        }
        if (n == 0)
            break;
        have += static_cast<std::size_t>(n);
    }
    return quill::dom::OwnedBytes(data.release(), have, releaseHeap);
}

} // namespace

quill::dom::OwnedBytes readFile(const std::string& path) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        fileFailure(path, errno);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        fileFailure(path, errno);
    if (S_ISREG(info.st_mode) && info.st_size > 0) {
        quill::dom::OwnedBytes mapped =
            mapFile(path, file.get(), static_cast<std::size_t>(info.st_size));
        if (mapped.data())
            return mapped;
    }
    return readAll(path, file.get());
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
