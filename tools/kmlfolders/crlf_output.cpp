#include "platform.hpp"

#include <algorithm>
#include <cstring>

namespace kmlfolders {

CrLfOutput::CrLfOutput()
    : buffer_(std::make_unique<char[]>(1 << 20))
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
    const std::size_t used = used_;
    // A failed write drops the buffer: nothing would take it later either.
    used_ = 0;
    writeStandardOutput(std::string_view(buffer_.get(), used));
}

void CrLfOutput::flush() {
    drain();
}

} // namespace kmlfolders
