// The platform layer of kmlfolders: the command line, reading the input file, the CR LF listing
// stream and the raw standard output handle for failure reports. One implementation per
// platform family (platform_posix.cpp, platform_windows.cpp); the CR LF stream is shared.
#pragma once

#include <quill/dom/error.hpp>
#include <quill/dom/markup.hpp>
#include <quill/dom/text.hpp>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kmlfolders {

// Sets the process up for the listing: a write to a pipe whose reader has gone fails with an
// error instead of ending the process, so the failure is reported and the status is 1.
void prepareProcess() noexcept;

// The arguments after the program name, as UTF-8 (on Windows taken from the wide command line,
// so any path can be passed).
std::vector<std::string> arguments(int argc, char** argv);

// The largest input the tool accepts: the document loader refuses longer text.
inline constexpr std::size_t kLargestInput = 0xFFFFFFFFu;

// The whole file at `path` (UTF-8), as quill::dom::readFile reads it (opened read-only while
// other readers may read it too, mapped privately where it can be). Throws
// quill::dom::FileError "PATH: DESCRIPTION" when it cannot be opened, sized or read completely,
// and "PATH: longer than N bytes, the most this tool reads" once it holds more than `largest`
// bytes: a regular file is refused before it is mapped, anything else (a pipe, a device, an
// endless stream) is read no further than one byte past the limit on POSIX. Should the file
// shrink while it is mapped, the process reports that and exits with status 1.
quill::dom::OwnedBytes readFile(const std::string& path, std::size_t largest = kLargestInput);

// quill::dom::readFile(file, largest), its refusal of a longer file said as this tool's.
inline quill::dom::OwnedBytes readWithin(const std::filesystem::path& file, const std::string& path,
                                         std::size_t largest) {
    const std::string refusal = ": longer than " + std::to_string(largest) + " bytes";
    try {
        return quill::dom::readFile(file, largest);
    } catch (const quill::dom::FileError& e) {
        if (!std::string_view(e.what()).ends_with(refusal))
            throw;
    }
    throw quill::dom::FileError(quill::dom::escapeControlCharacters(path) + refusal +
                                ", the most this tool reads");
}

// Writes all of `bytes` to standard output, unchanged. Throws quill::dom::FileError
// " (DESCRIPTION)", DESCRIPTION being the C library's text for the error, when a write fails.
void writeStandardOutput(std::string_view bytes);

// A buffered text stream on standard output that writes every line feed as CR LF. Throws what
// writeStandardOutput throws.
class CrLfOutput {
public:
    CrLfOutput();
    CrLfOutput(const CrLfOutput&) = delete;
    CrLfOutput& operator=(const CrLfOutput&) = delete;
    ~CrLfOutput(); // unflushed bytes are dropped: flush() reports failures, a destructor cannot

    void write(std::string_view text);
    void put(char c) {
        if (c == '\n' || used_ + 2 > capacity_) {
            write(std::string_view(&c, 1));
            return;
        }
        buffer_[used_++] = c;
    }
    void flush();

private:
    void drain();

    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_;
    std::size_t used_ = 0;
};

// Writes `bytes` to the raw standard output handle, bypassing every stream. Failures are ignored:
// nothing is left to report them to.
void writeRaw(std::string_view bytes) noexcept;

} // namespace kmlfolders
