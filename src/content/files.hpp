// The platform half of the file helpers: one implementation for POSIX systems, one from the
// standard library alone (Windows, or any build that defines QUILL_PORTABLE_FILES).
#pragma once

#include "quill/dom/markup.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>

namespace quill::dom::detail {

// Replaces the file `target` by what `write` hands to its sink, as a whole: the text goes to a
// new file beside it, which then takes the name; a replaced file keeps its permissions. Failures
// throw FileError naming `path` (what the caller asked for), and leave `target` untouched.
void replaceFile(const std::filesystem::path& path, const std::filesystem::path& target,
                 const std::function<void(const MarkupSink&)>& write);

// Throws FileError("PATH: longer than N bytes").
[[noreturn]] void longerThan(const std::filesystem::path& path, std::size_t largest);

void releaseHeap(char* data, std::size_t) noexcept;

// What cannot be mapped (pipes, devices, empty files), read to its end on the heap through
// `readSome(into, room)`, which returns the bytes it read (0 at the end) or throws. Past
// `largest` bytes it throws as longerThan, having read one byte more at the most: an endless
// stream must not be read until memory runs out.
template <class ReadSome>
OwnedBytes readToEnd(const std::filesystem::path& path, std::size_t largest, ReadSome&& readSome) {
    const std::size_t most = largest == SIZE_MAX ? largest : largest + 1;
    std::size_t capacity = std::min<std::size_t>(65536, most);
    std::size_t have = 0;
    std::unique_ptr<char, void (*)(void*)> data(static_cast<char*>(std::malloc(capacity)),
                                                std::free);
    if (!data)
        throw std::bad_alloc();
    for (;;) {
        if (have == most)
            longerThan(path, largest);
        if (have == capacity) {
            const std::size_t grown = capacity > most / 2 ? most : capacity * 2;
            char* bigger = static_cast<char*>(std::realloc(data.get(), grown));
            if (!bigger)
                throw std::bad_alloc();
            (void)data.release();
            data.reset(bigger);
            capacity = grown;
        }
        const std::size_t n = readSome(data.get() + have, capacity - have);
        if (n == 0)
            break;
        have += n;
    }
    if (have > largest)
        longerThan(path, largest);
    return OwnedBytes(data.release(), have, releaseHeap);
}

} // namespace quill::dom::detail
