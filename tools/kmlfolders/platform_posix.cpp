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

[[noreturn]] void tooLong(const std::string& path, std::size_t largest) {
    throw quill::dom::FileError(quill::dom::escapeControlCharacters(path) + ": longer than " +
                                std::to_string(largest) + " bytes, the most this tool reads");
}

[[noreturn]] void fileFailure(const std::string& path, int error) {
    const std::string description = describe(error);
    const std::string named = quill::dom::escapeControlCharacters(path);
    throw quill::dom::FileError(description.empty() ? named : named + ": " + description);
}

void releaseHeap(char* data, std::size_t) noexcept {
    std::free(data);
}

// What is not a regular file, read to its end but at most one byte past `largest`, which is
// enough to refuse it: an endless stream must not be read until memory runs out.
quill::dom::OwnedBytes readBounded(const std::string& path, std::size_t largest) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fileFailure(path, errno);
    const std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* f) {
        ::close(*f);
        delete f;
    });
    const std::size_t most = largest + 1;
    std::size_t capacity = std::min<std::size_t>(65536, most);
    std::size_t have = 0;
    std::unique_ptr<char, void (*)(void*)> data(static_cast<char*>(std::malloc(capacity)),
                                                std::free);
    if (!data)
        throw std::bad_alloc();
    for (;;) {
        if (have == most)
            tooLong(path, largest);
        if (have == capacity) {
            const std::size_t grown = capacity > most / 2 ? most : capacity * 2;
            char* bigger = static_cast<char*>(std::realloc(data.get(), grown));
            if (!bigger)
                throw std::bad_alloc();
            (void)data.release();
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
    struct stat info {};
    // What cannot be looked at is left to the library, which reports why.
    if (::stat(path.c_str(), &info) != 0)
        return quill::dom::readFile(path);
    if (S_ISREG(info.st_mode)) {
        if (static_cast<std::uintmax_t>(info.st_size) > largest)
            tooLong(path, largest);
        return quill::dom::readFile(path);
    }
    return readBounded(path, largest);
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
