// The platform layer of kmlfolders: reading the input file, the CR LF listing stream and the raw
// standard output handle for failure reports.
#pragma once

#include <quill/dom/text.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace kmlfolders {

// The largest input the tool accepts: the document loader refuses longer text.
inline constexpr std::size_t kLargestInput = 0xFFFFFFFFu;

// The whole file at `path`, as quill::dom::readFile reads it (mapped privately where it can be).
// Throws quill::dom::FileError "PATH: DESCRIPTION" when it cannot be opened, sized or read
// completely, and "PATH: longer than N bytes, the most this tool reads" once it holds more than
// `largest` bytes: a regular file is refused before it is mapped, anything else (a pipe, a
// device, an endless stream) is read no further than one byte past the limit. Should the file
// shrink while it is mapped, the process reports that and exits with status 1.
quill::dom::OwnedBytes readFile(const std::string& path, std::size_t largest = kLargestInput);

// A buffered text stream on standard output that writes every line feed as CR LF. Throws
// quill::dom::FileError " (DESCRIPTION)" when a write fails.
class CrLfOutput {
public:
    explicit CrLfOutput(int fd);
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

    int fd_;
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_;
    std::size_t used_ = 0;
};

// Writes `bytes` to the raw standard output handle, bypassing every stream. Failures are ignored:
// nothing is left to report them to.
void writeRaw(std::string_view bytes) noexcept;

} // namespace kmlfolders
