// Reading and replacing files with the standard library alone, for Windows and for builds that
// define QUILL_PORTABLE_FILES: files are read into memory rather than mapped.
#if defined(_WIN32) || defined(QUILL_PORTABLE_FILES)

#include "files.hpp"

#include "quill/dom/error.hpp"
#include "quill/dom/markup.hpp"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <system_error>

namespace quill::dom {

namespace {

namespace fs = std::filesystem;

// Without an error, or with one that has no text, the message is the file name alone, with no
// trailing colon.
[[noreturn]] void fileFailure(const fs::path& path, const std::error_code& error) {
    const std::string description = error ? error.message() : std::string();
    const std::string named = escapeControlCharacters(path.string());
    throw FileError(description.empty() ? named : named + ": " + description);
}

// Why `path` cannot be opened for reading, as far as the file system tells.
std::error_code openFailure(const fs::path& path) {
    // A stream does not say why it failed to open, so the reason is worked out afterwards: an
    // error from the status query is passed on, a directory is named as such, and anything else
    // counts as permission denied.
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (!error && fs::is_directory(status))
        error = std::make_error_code(std::errc::is_a_directory);
    else if (!error)
        error = std::make_error_code(std::errc::permission_denied);
    return error;
}

} // namespace

OwnedBytes readFile(const fs::path& path, std::size_t largest) {
    std::error_code error;
    // Asked before opening, since some standard libraries open a directory without complaint and
    // fail only when reading it.
    if (fs::is_directory(path, error))
        fileFailure(path, std::make_error_code(std::errc::is_a_directory));
    // On failure file_size returns the largest possible value, which would look too long; testing
    // error last rules that out. Other kinds of file rely on the limit in readToEnd.
    if (fs::is_regular_file(path, error) && fs::file_size(path, error) > largest && !error)
        detail::longerThan(path, largest);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        fileFailure(path, openFailure(path));
    return detail::readToEnd(path, largest, [&](char* into, std::size_t room) {
        // readToEnd calls again after a short read. Returning 0 here ends its loop, where another
        // read would only set the fail bit.
        if (in.eof())
            return std::size_t{0};
        in.read(into, static_cast<std::streamsize>(room));
        // Reaching the end before `room` bytes sets both the fail and the end bit, so only a
        // failure without the end bit is an error. gcount then tells how many bytes did arrive.
        if (!in && !in.eof())
            fileFailure(path, std::make_error_code(std::errc::io_error));
        return static_cast<std::size_t>(in.gcount());
    });
}

namespace detail {

void replaceFile(const fs::path& path, const fs::path& target,
                 const std::function<void(const MarkupSink&)>& write) {
    std::error_code error;
    const fs::file_status existing = fs::status(target, error);
    const bool replacing = !error && fs::exists(existing);
    if (replacing && !fs::is_regular_file(existing))
        throw FileError(escapeControlCharacters(path.string()) + ": not a regular file");

    std::random_device entropy;
    fs::path temporary;
    // Up to 17 names are tried, attempts 0 to 16. Each lies in the target's own directory, so the
    // rename need not cross file systems.
    for (int attempt = 0;; ++attempt) {
        temporary = target;
        temporary += ".tmp" + std::to_string(entropy());
        if (!fs::exists(temporary, error))
            break;
        if (attempt == 16)
            fileFailure(path, std::make_error_code(std::errc::file_exists));
    }
    try {
        {
            // The enclosing block closes the stream before the rename, and before the handler's
            // removal when something throws: Windows commonly refuses both on an open file.
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            if (!out)
                fileFailure(path, openFailure(target.parent_path()));
            write([&](std::string_view piece) {
                out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
                if (!out)
                    fileFailure(path, std::make_error_code(std::errc::io_error));
            });
            // Closing flushes what is still buffered, so a full disk may show only here, while the
            // target is still untouched.
            out.close();
            if (!out)
                fileFailure(path, std::make_error_code(std::errc::io_error));
        }
        if (replacing)
            fs::permissions(temporary, existing.permissions(), error);
        fs::rename(temporary, target, error);
        if (error)
            fileFailure(path, error);
    } catch (...) {
        // The overload with an error code does not throw for a failed removal, so the first
        // exception is the one that reaches the caller.
        fs::remove(temporary, error);
        throw;
    }
}

} // namespace detail

} // namespace quill::dom

#endif
