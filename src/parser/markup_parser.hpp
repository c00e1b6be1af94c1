// The markup parser: UTF-8 markup text to a tree of nodes owned by a document.
#pragma once

#include "node_access.hpp"
#include "quill/dom/error.hpp"
#include "source_text.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quill::dom::detail {

// What one run of the parser produced.
struct ParsedTree {
    // The root element; null when loose parsing found no element at all.
    Element* root = nullptr;
    // Set when loose parsing put a "p" directly inside a "p".
    bool nestedParagraphs = false;
    // False when mutation observers inserted nodes while the tree was built. Without their
    // insertions every node of the tree sits in one child list, once, and its parent link names
    // that list's owner, whatever else they did.
    bool builtByParserAlone = true;
    // Nodes kept before and after the root (Keep), each with the hold it was made with; the
    // first rootAt come before it.
    std::vector<Element*> outside;
    std::uint32_t rootAt = 0;
};

// What a parse decodes beyond the default rules.
struct ParseExtensions {
    // Where references are decoded loosely, decode every HTML5 name as a browser does.
    bool html5References = false;
    // What the load keeps besides elements and text.
    Keep keep = Keep::nothing;
};

// Parses `text` (moved into the document's region and rewritten there in place) into nodes of
// `doc`, reading names case-insensitively unless `caseSensitive` and repairing malformed markup
// unless `strict`. Text is decoded strictly exactly when `doc` is not lenient. Throws MarkupError
// for malformed markup in strict mode, Error for a "script" or "style" never closed and for
// "Enforcement failed", and what entity decoding throws. Does not set the document's root.
// `extensions.keep` names the markup kept as nodes, and whether start tags and text keep the
// form they were read in (references are then decoded into copies, as for OwnedBytes).
// The region keeps the text's record for the positions of the nodes unless `recordSource` is off.
ParsedTree parseMarkup(DocumentData& doc, std::string text, bool caseSensitive, bool strict,
                       ParseExtensions extensions = {}, bool recordSource = true);
// The same for bytes owned through a release function; references are decoded into copies, so
// that the bytes themselves are only written to when case folding lower-cases names.
ParsedTree parseMarkup(DocumentData& doc, OwnedBytes text, bool caseSensitive, bool strict,
                       ParseExtensions extensions = {});

// A fragment of doc's (with the hold it was made with) whose list takes over `nodes` from the
// holds they were made with.
Element* keepAround(DocumentData& doc, std::span<Element* const> nodes);
// Lets go of the holds `nodes` were made with, and empties the list.
void dropMade(std::vector<Element*>& nodes) noexcept;

// Moves every "p" element whose parent is a "p" to its grandparent, directly after the parent;
// nested paragraphs at any depth end up as siblings. Leaves a "p" in place when its parent has
// no parent. `builtByParserAlone` promises that every node sits in one child list, once, under
// the owner its parent link names, which allows a walk in linear time.
void repairParagraphs(Element& root, bool builtByParserAlone);

// Throws MarkupError("char P (line L): " + detail) of `kind` at `offset`.
[[noreturn]] void failAt(const LineMap& lines, std::size_t offset, MarkupError::Kind kind,
                         std::string_view detail);

} // namespace quill::dom::detail
