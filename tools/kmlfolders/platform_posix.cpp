#include "platform.hpp"

#include <quill/dom/error.hpp>
#include <quill/dom/markup.hpp>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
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
        quill::dom::FileError(quill::dom::escapeControlCharacters(path) +
                              ": the file was truncated while it was being read"));
    struct sigaction action {};
    action.sa_handler = onBusError;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, nullptr);
}

} // namespace

void prepareProcess() noexcept {
    // Without this a reader that closes the pipe early (`kmlfolders f.kml | head -1`) ends the
    // process with SIGPIPE; ignored, the write fails with EPIPE and the run ends with status 1.
    std::signal(SIGPIPE, SIG_IGN);
}

std::vector<std::string> arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
}

quill::dom::OwnedBytes readFile(const std::string& path, std::size_t largest) {
    reportTruncatedMappings(path);
    return readWithin(path, path, largest);
}

void writeStandardOutput(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw quill::dom::FileError(" (" + describe(errno) + ")");
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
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
