/// @file
/// Writing markup to streams and files, and reading documents from files.
///
/// The writers here give exactly the text of toString() (Element, Document), but hand it over in
/// pieces of at most 64 KiB, so that writing a tree needs no second copy of it in memory. Reading
/// maps a regular file privately instead of copying it; the document then adopts the mapping.
#pragma once

#include "quill/export.hpp"

#include "quill/dom/document.hpp"
#include "quill/dom/node.hpp"
#include "quill/dom/text.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill::dom {

/// Receives successive pieces of markup, in order; a piece is valid only during the call.
using MarkupSink = std::function<void(std::string_view)>;

/// Hands node.toString() to `sink` in pieces, holding at most one piece at a time. Throws UtfError
/// when text to escape is not valid UTF-8 (after the pieces before it), and what `sink` throws.
/// The sink may change the tree meanwhile; what is written then is unspecified, but safe.
QUILL_API void writeMarkup(const Element& node, const MarkupSink& sink);
/// The same for document.toString(): the preamble, then the root's markup when there is a root.
QUILL_API void writeMarkup(const Document& document, const MarkupSink& sink);
///@{
/// The same, writing to `stream`. Throws FileError("the output stream failed") as soon as the
/// stream is in a failed state after a write.
QUILL_API void writeMarkup(const Element& node, std::ostream& stream);
QUILL_API void writeMarkup(const Document& document, std::ostream& stream);
///@}

/// How the indenting writer lays markup out. An element whose children are elements and white
/// space only is written with each element child on a line of its own, indented one level deeper
/// than the element, and its closing tag on a line of its own; the white-space text between them
/// is replaced by that layout. Every other element is written exactly as the compact writer
/// writes it, with everything below it: an element holding text beside elements (mixed content),
/// a raw-source node, or an element named in `inlineElements`; an element holding one of those;
/// "pre", "textarea", "script" and "style" (any case); and an element whose `xml:space` is
/// "preserve".
/// So the text of the pretty form, read back, is the text of the compact form, but for the white
/// space between elements that held nothing else.
struct QUILL_API PrettyPrint {
    /// Written once per level before each line; white space only (spaces, tabs, CR, LF).
    std::string indent = "  ";
    /// Ends each line; white space only ("\n", "\r\n").
    std::string newline = "\n";
    /// Tag names (compared exactly) of elements kept in the line of their parent's content: no
    /// white space is added around them, so an element holding one is written as it is.
    std::vector<std::string> inlineElements;
};

/// A layout for HTML: two spaces, "\n", and the phrasing elements of HTML (a, b, span, em, img,
/// input, br, ...) as inline elements.
QUILL_API PrettyPrint htmlPrettyPrint();

/// node.toString(), laid out by `layout`. Throws Error when the indent or the newline holds
/// anything but white space, and UtfError when text to escape is not valid UTF-8.
QUILL_API std::string prettyMarkup(const Element& node, const PrettyPrint& layout = {});
/// The preamble unchanged, then the root laid out by `layout` and one newline; the preamble
/// alone without a root. Throws as prettyMarkup(node) does.
QUILL_API std::string prettyMarkup(const Document& document, const PrettyPrint& layout = {});
/// prettyMarkup(node, layout) handed to `sink` in pieces, as writeMarkup does.
QUILL_API void writeMarkup(const Element& node, const MarkupSink& sink, const PrettyPrint& layout);
/// prettyMarkup(document, layout) handed to `sink` in pieces, as writeMarkup does.
QUILL_API void writeMarkup(const Document& document, const MarkupSink& sink,
                           const PrettyPrint& layout);
/// prettyMarkup(node, layout) written to `stream` in pieces, as writeMarkup does.
QUILL_API void writeMarkup(const Element& node, std::ostream& stream, const PrettyPrint& layout);
/// prettyMarkup(document, layout) written to `stream` in pieces, as writeMarkup does.
QUILL_API void writeMarkup(const Document& document, std::ostream& stream,
                           const PrettyPrint& layout);

/// The whole file at `path`, opened read-only. A regular file is mapped privately rather than
/// copied (the bytes may be rewritten in place without touching the file); anything else (a pipe,
/// an empty file) is read to its end. Throws FileError("PATH: DESCRIPTION") when the file cannot
/// be opened, sized or read. On POSIX systems, a mapped file that another process shrinks while
/// it is in use raises SIGBUS on access; a program that must report that installs a handler.
/// Throws FileError("PATH: longer than N bytes") for a file that holds more than `largest` bytes:
/// a regular file is refused before it is mapped, anything else is read no further than one byte
/// past the limit.
QUILL_API OwnedBytes readFile(const std::filesystem::path& path, std::size_t largest = SIZE_MAX);

/// True when `bytes` start as a ZIP archive does (the bytes "PK" 03 04), as a KMZ file does.
QUILL_API bool isZipArchive(std::string_view bytes) noexcept;
/// True when this build reads members out of KMZ archives (it was built with zlib).
QUILL_API bool kmzArchiveReadable() noexcept;
/// The KML document inside the KMZ archive `archive`: its member "doc.kml", else its first member
/// whose name ends in ".kml" (in any case). Throws FileError("NAME: ...", NAME being
/// `archiveName`) when the archive holds no such member or is damaged, when the member is stored
/// in a way quill does not read, and, in a build without zlib, always: the message then names
/// the member to extract.
QUILL_API OwnedBytes kmzDocument(std::string_view archive, std::string_view archiveName);

/// A document loaded from the file at `path`. A loose load (`strict` false) reads the file as a
/// browser would: its encoding is detected as parse(text, caseSensitive, false, std::nullopt)
/// detects it (well-formed UTF-8, then a byte-order mark, then a declared encoding, then
/// Windows-1252), except that a UTF-16 or UTF-32 big-endian byte-order mark is read as such
/// rather than refused. A strict load takes the file as UTF-8 and checks it (UtfError). A UTF-8
/// file is taken over without a copy. A file that is a KMZ (ZIP) archive loads the KML document
/// inside it when this build reads archives (kmzArchiveReadable), and otherwise fails with
/// FileError naming the member to extract. Throws what readFile and parsing throw.
QUILL_API Document loadDocument(const std::filesystem::path& path, bool caseSensitive, bool strict,
                                const LoadOptions& options = {});
/// The same with the encoding given: "UTF-8" takes the file over without a copy and checks it
/// (UtfError); another name is converted from; none (std::nullopt) is detected exactly as
/// Document::parse detects it. Throws what readFile and parsing throw.
QUILL_API Document loadDocument(const std::filesystem::path& path, bool caseSensitive, bool strict,
                                std::optional<std::string_view> declaredEncoding,
                                const LoadOptions& options = {});
/// The file at `path` as an XmlDocument: UTF-8, strict and case-sensitive, written back with the
/// XML declaration as its preamble, or, with {.keep = Keep::everything}, exactly as it came in
/// where nothing was changed. Throws what loadDocument throws.
QUILL_API XmlDocument loadXmlDocument(const std::filesystem::path& path,
                                      const LoadOptions& options = {});

/// Writes document.toString() to the file at `path`, replacing it as a whole: the text goes to a
/// new file beside it, which then takes the name, so a failure leaves an earlier file untouched.
/// A replaced file keeps its permissions; a symbolic link is followed. Throws FileError("PATH:
/// DESCRIPTION") when the file cannot be written, and UtfError as writeMarkup does.
QUILL_API void saveDocument(const Document& document, const std::filesystem::path& path);
/// The same with prettyMarkup(document, layout) as the text; throws as that does too.
QUILL_API void saveDocument(const Document& document, const std::filesystem::path& path,
                            const PrettyPrint& layout);

} // namespace quill::dom
