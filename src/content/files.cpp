#include "files.hpp"

#include "error_access.hpp"
#include "quill/characterencodings.hpp"
#include "quill/dom/error.hpp"
#include "quill/dom/markup.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <system_error>

namespace quill::dom {

namespace {

// The file a save replaces: the target of a symbolic link, so that the link stays a link.
std::filesystem::path saveTarget(const std::filesystem::path& path) {
    std::error_code error;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) {
        std::filesystem::path target = std::filesystem::canonical(path, error);
        if (!error)
            return target;
        target = std::filesystem::read_symlink(path, error);
        if (!error)
            return target.is_absolute() ? target : path.parent_path() / target;
    }
    return path;
}

// The markup of a file: the file itself, or the KML document inside a KMZ archive.
OwnedBytes readMarkup(const std::filesystem::path& path) {
    OwnedBytes bytes = readFile(path);
    if (isZipArchive(bytes.view()))
        return kmzDocument(bytes.view(), path.string());
    return bytes;
}

// `bytes` with each group of `width` bytes reversed: big-endian code units made little-endian.
std::string swapUnits(std::string_view bytes, std::size_t width) {
    if (bytes.size() % width != 0)
        throw Error("array cast misalignment");
    std::string out(bytes);
    for (std::size_t i = 0; i < out.size(); i += width)
        std::reverse(out.begin() + static_cast<std::ptrdiff_t>(i),
                     out.begin() + static_cast<std::ptrdiff_t>(i + width));
    return out;
}

// Runs `load`, the loading of the file at `path`, so that its failures name the file.
template <class Load>
auto namingTheFile(const std::filesystem::path& path, Load&& load) {
    try {
        return load();
    } catch (Error& e) {
        detail::ErrorAccess::nameInput(e, path.string());
        throw;
    }
}

} // namespace

void detail::longerThan(const std::filesystem::path& path, std::size_t largest) {
    throw FileError(escapeControlCharacters(path.string()) + ": longer than " +
                    std::to_string(largest) + " bytes");
}

void detail::releaseHeap(char* data, std::size_t) noexcept {
    std::free(data);
}

Document loadDocument(const std::filesystem::path& path, bool caseSensitive, bool strict,
                      const LoadOptions& options) {
    if (strict)
        return loadDocument(path, caseSensitive, strict, "UTF-8", options);
    return namingTheFile(path, [&] {
        OwnedBytes bytes = readMarkup(path);
        const auto detected = characterencodings::detectEncoding(bytes.view());
        if (detected == "UTF-8")
            return Document(std::move(bytes), caseSensitive, false, options);
        Document document;
        // A big-endian mark is as plain as a little-endian one: the helper reads both.
        if (detected == "UTF-16 BE" || detected == "UTF-32 BE") {
            const std::size_t width = *detected == "UTF-16 BE" ? 2 : 4;
            document.parse(swapUnits(bytes.view(), width), caseSensitive, false,
                           width == 2 ? "UTF-16 LE" : "UTF-32 LE", options);
            return document;
        }
        document.parse(std::string(bytes.view()), caseSensitive, false, std::nullopt, options);
        return document;
    });
}

Document loadDocument(const std::filesystem::path& path, bool caseSensitive, bool strict,
                      std::optional<std::string_view> declaredEncoding,
                      const LoadOptions& options) {
    return namingTheFile(path, [&] {
        OwnedBytes bytes = readMarkup(path);
        if (declaredEncoding && *declaredEncoding == "UTF-8") {
            utf8::validate(bytes.view());
            return Document(std::move(bytes), caseSensitive, strict, options);
        }
        Document document;
        document.parse(std::string(bytes.view()), caseSensitive, strict, declaredEncoding, options);
        return document;
    });
}

XmlDocument loadXmlDocument(const std::filesystem::path& path, const LoadOptions& options) {
    return namingTheFile(path, [&] {
        OwnedBytes bytes = readMarkup(path);
        utf8::validate(bytes.view());
        return XmlDocument(std::move(bytes), options);
    });
}

void saveDocument(const Document& document, const std::filesystem::path& path) {
    // Written in pieces, so that a large document is not held twice.
    detail::replaceFile(path, saveTarget(path),
                        [&](const MarkupSink& sink) { writeMarkup(document, sink); });
}

void saveDocument(const Document& document, const std::filesystem::path& path,
                  const PrettyPrint& layout) {
    detail::replaceFile(path, saveTarget(path),
                        [&](const MarkupSink& sink) { writeMarkup(document, sink, layout); });
}

} // namespace quill::dom
