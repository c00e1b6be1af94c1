#include "platform.hpp"

#include <quill/dom/error.hpp>
#include <quill/dom/markup.hpp>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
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
    gMappedFileReport = quill::dom::failureReport(
        quill::dom::FileError(path + ": the file was truncated while it was being read"));
    struct sigaction action {};
    action.sa_handler = onBusError;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, nullptr);
}

} // namespace

quill::dom::OwnedBytes readFile(const std::string& path) {
    reportTruncatedMappings(path);
    return quill::dom::readFile(path);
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
