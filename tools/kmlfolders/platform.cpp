/*
 * Gets the input file into memory and sends the listing out through POSIX calls. readFile installs
 * a SIGBUS handler with a ready-made report, then passes regular files within the limit to the
 * library's reader and collects other input, such as a pipe, in a growing heap buffer. CrLfOutput
 * gathers the listing in a 1 MiB buffer that goes to its descriptor when nearly full or on flush.
 * writeRaw bypasses that buffer, so lines meant to precede a report must be flushed first.
 */
#include "platform.hpp"

#include <quill/dom/error.hpp>
#include <quill/dom/markup.hpp>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kmlfolders {

namespace {

// Trailing line breaks are cut so the text can sit inside a one-line report; the result may be
// empty, which fileFailure handles by naming the path alone.
std::string describe(int error) {
    const char* text = std::strerror(error);
    std::string description = text ? text : "";
    while (!description.empty() && (description.back() == '\n' || description.back() == '\r'))
        description.pop_back();
    return description;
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

// Makes a mapped file that shrinks while it is read end the run with a report rather than a
// bare signal.
void reportTruncatedMappings(const std::string& path) {
    // Filled before the handler is installed, because onBusError reads it and cannot build it
    // itself.
    gMappedFileReport = quill::dom::failureReport(
        quill::dom::FileError(path + ": the file was truncated while it was being read"));
    struct sigaction action {};
    action.sa_handler = onBusError;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, nullptr);
}

[[noreturn]] void tooLong(const std::string& path, std::size_t largest) {
    throw quill::dom::FileError(path + ": longer than " + std::to_string(largest) +
                                " bytes, the most this tool reads");
}

[[noreturn]] void fileFailure(const std::string& path, int error) {
    const std::string description = describe(error);
    throw quill::dom::FileError(description.empty() ? path : path + ": " + description);
}

// The release function for buffers from readBounded, which come from malloc and realloc and so
// must go back through free.
void releaseHeap(char* data, std::size_t) noexcept {
    std::free(data);
}

// What is not a regular file, read to its end but at most one byte past `largest`, which is
// enough to refuse it: an endless stream must not be read until memory runs out.
quill::dom::OwnedBytes readBounded(const std::string& path, std::size_t largest) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fileFailure(path, errno);
    // Closes the descriptor on every way out, the throwing ones included.
    const std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* f) {
        ::close(*f);
        delete f;
    });
    // The extra byte tells input of exactly `largest` bytes, which is accepted, from longer input.
    const std::size_t most = largest + 1;
    std::size_t capacity = std::min<std::size_t>(65536, most);
    std::size_t have = 0;
    std::unique_ptr<char, void (*)(void*)> data(static_cast<char*>(std::malloc(capacity)),
                                                std::free);
    if (!data)
        throw std::bad_alloc();
    for (;;) {
        // Checked before growing: a buffer full at `most` is refused here, so the read below
        // always has room and a result of 0 can only mean the end.
        if (have == most)
            tooLong(path, largest);
        if (have == capacity) {
            // Doubles without passing `most`: with `most` at 100001, a capacity of 65536 grows
            // straight to 100001.
            const std::size_t grown = capacity > most / 2 ? most : capacity * 2;
            char* bigger = static_cast<char*>(std::realloc(data.get(), grown));
            if (!bigger)
                throw std::bad_alloc();
            (void)data.release();
            // realloc has already disposed of the old block, so it is released above, not freed
            // again; had realloc failed, `data` would still own it.
            data.reset(bigger);
            capacity = grown;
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

quill::dom::OwnedBytes readFile(const std::string& path, std::size_t largest) {
    reportTruncatedMappings(path);
    struct stat info {};
    // What cannot be looked at is left to the library, which reports why.
    if (::stat(path.c_str(), &info) != 0)
        return quill::dom::readFile(path);
    if (S_ISREG(info.st_mode)) {
        // Refused on the size alone, before any content is read.
        if (static_cast<std::uintmax_t>(info.st_size) > largest)
            tooLong(path, largest);
        return quill::dom::readFile(path);
    }
    return readBounded(path, largest);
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
        // At least 1 here, so each pass makes progress: with 3 bytes free, one plain byte and a CR
        // LF still fit.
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
    // A write may take only part of the bytes, so `done` marks where the next one resumes.
    while (done < used_) {
        const ssize_t n = ::write(fd_, buffer_.get() + done, used_ - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            // Emptied before throwing, so the flush that run() makes after a failure does not send
            // the same bytes again.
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
