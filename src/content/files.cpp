#include "files.hpp"

#include "error_access.hpp"
#include "quill/dom/error.hpp"
#include "quill/dom/markup.hpp"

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

Document loadDocument(const std::filesystem::path& path, bool caseSensitive, bool strict,
                      std::optional<std::string_view> declaredEncoding) {
    return namingTheFile(path, [&] {
        OwnedBytes bytes = readFile(path);
        if (declaredEncoding && *declaredEncoding == "UTF-8") {
            utf8::validate(bytes.view());
            return Document(std::move(bytes), caseSensitive, strict);
        }
        Document document;
        document.parse(std::string(bytes.view()), caseSensitive, strict, declaredEncoding);
        return document;
    });
}

XmlDocument loadXmlDocument(const std::filesystem::path& path) {
    return namingTheFile(path, [&] {
        OwnedBytes bytes = readFile(path);
        utf8::validate(bytes.view());
        return XmlDocument(std::move(bytes));
    });
}

void saveDocument(const Document& document, const std::filesystem::path& path) {
    // Written in pieces, so that a large document is not held twice.
    detail::replaceFile(path, saveTarget(path),
                        [&](const MarkupSink& sink) { writeMarkup(document, sink); });
}

} // namespace quill::dom
