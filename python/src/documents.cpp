// Documents and the functions that make them: parse_html, parse_xml and load.
#include "binding.hpp"

#include <quill/characterencodings.hpp>

#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>

namespace quill::python {

namespace {

using dom::Document;
using dom::Element;
using dom::Ref;

// Writable buffers a document has taken over, by address, each with its export: the export
// keeps the object from resizing (and so moving) its memory while the document reads it.
std::unordered_map<const char*, Py_buffer>& adopted() {
    // Built on the first call and shared by takeOver, which adds entries, releaseAdopted, which
    // removes them, and the adopted_buffers counter. The map has no lock of its own: these users
    // run with the GIL held, and that is what keeps them apart.
    static std::unordered_map<const char*, Py_buffer> buffers;
    return buffers;
}

// The release function takeOver hands to OwnedBytes, so it runs when the last owner of the bytes
// lets go, on whatever thread that happens. The size is not needed, because the stored Py_buffer
// describes the whole export.
void releaseAdopted(char* data, std::size_t) noexcept {
    // Once the interpreter has shut down, neither the GIL nor the exporting object may be touched,
    // so the export is then left as it is.
    if (!Py_IsInitialized())
        return;
    // Ensure works whether or not this thread already holds the GIL, and the returned state lets
    // the matching Release restore what was there before.
    const PyGILState_STATE gil = PyGILState_Ensure();
    auto& buffers = adopted();
    if (auto it = buffers.find(data); it != buffers.end()) {
        // Ends the export and drops the reference it held on the exporting object, so a bytearray,
        // for example, can be resized again. It has to come before the erase, which destroys the
        // Py_buffer being released.
        PyBuffer_Release(&it->second);
        buffers.erase(it);
    }
    PyGILState_Release(gil);
}

// The name is normalized before comparing, so the caller's spelling need not be exact. Without an
// encoding the answer is false, which keeps parseHtml on the path that detects it.
bool declaresUtf8(const std::optional<std::string>& encoding) {
    return encoding && characterencodings::normalizeEncodingName(*encoding) == "utf8";
}

/// The bytes of a writable buffer that holds valid UTF-8 and that no document has taken yet,
/// handed over without a copy; none otherwise (the caller copies).
std::optional<dom::OwnedBytes> takeOver(const py::handle& source) {
    // Both types are immutable, while a document rewrites the bytes it takes over, so they are
    // left for copyOf.
    if (PyUnicode_Check(source.ptr()) || PyBytes_Check(source.ptr()))
        return std::nullopt;
    Py_buffer view;
    // Asks for writable memory in one contiguous run, since the document works on a plain pointer
    // and length. A refusal is an ordinary outcome here: the Python error is cleared and the
    // caller copies instead.
    if (PyObject_GetBuffer(source.ptr(), &view, PyBUF_WRITABLE | PyBUF_C_CONTIGUOUS) != 0) {
        PyErr_Clear();
        return std::nullopt;
    }
    char* data = static_cast<char*>(view.buf);
    const auto size = static_cast<std::size_t>(view.len);
    // Three cases are given back to be copied: no bytes at all, an address another living document
    // already holds, and bytes that are not UTF-8. Parsing the same bytearray twice shows the
    // second case: the first document takes the memory, the second gets a copy, so two documents
    // never rewrite from the same start. Validation scans the whole text and therefore comes last.
    if (size == 0 || adopted().count(data) || !dom::utf8::isValid(std::string_view(data, size))) {
        PyBuffer_Release(&view);
        return std::nullopt;
    }
    // The view is stored without being released, which keeps the export open and the memory in
    // place until releaseAdopted finds it by this address. The key must therefore be the same
    // pointer that goes into OwnedBytes.
    adopted().emplace(data, view);
    return dom::OwnedBytes(data, size, releaseAdopted);
}

/// A copy of the text of a str (as UTF-8) or of any object with the buffer protocol.
std::string copyOf(const py::handle& source) {
    if (PyUnicode_Check(source.ptr())) {
        Py_ssize_t size = 0;
        const char* data = PyUnicode_AsUTF8AndSize(source.ptr(), &size);
        if (!data)
            throw py::error_already_set();
        return std::string(data, static_cast<std::size_t>(size));
    }
    Py_buffer view;
    // Unlike takeOver this does not ask for write access, so bytes and other read-only buffers are
    // accepted. The exporter's error is replaced by one naming the type: for the number 5 the
    // message ends in "not int".
    if (PyObject_GetBuffer(source.ptr(), &view, PyBUF_C_CONTIGUOUS) != 0) {
        PyErr_Clear();
        throw py::type_error("expected str, bytes or an object with the buffer protocol, not " +
                             std::string(Py_TYPE(source.ptr())->tp_name));
    }
    // The explicit length keeps zero bytes inside the text. The export is closed right after the
    // copy, so the source can be resized again once this returns.
    std::string text(static_cast<const char*>(view.buf), static_cast<std::size_t>(view.len));
    PyBuffer_Release(&view);
    return text;
}

// Chooses among three routes: a str is already decoded, so its encoding argument is ignored; bytes
// declared as UTF-8 are taken over when takeOver agrees; everything else is copied and parsed with
// the given encoding, or with none so that it is detected.
Document parseHtml(const py::object& source, const std::optional<std::string>& encoding) {
    if (PyUnicode_Check(source.ptr()))
        return Document(copyOf(source), false, false);
    // Only a declared UTF-8 may skip the copy, because other encodings need converting and an
    // absent one has yet to be detected. When takeOver declines, control falls through to the
    // copying parse below.
    if (declaresUtf8(encoding))
        if (auto bytes = takeOver(source))
            return Document(std::move(*bytes), false, false);
    Document doc;
    doc.parse(copyOf(source), false, false, encoding);
    return doc;
}

// Needs no check for str, since takeOver turns it down itself and copyOf then converts it.
dom::XmlDocument parseXml(const py::object& source) {
    if (auto bytes = takeOver(source))
        return dom::XmlDocument(std::move(*bytes));
    return dom::XmlDocument(copyOf(source));
}

py::object load(const std::filesystem::path& path, bool xml,
                const std::optional<std::string>& encoding) {
    if (xml) {
        // An encoding of None is refused too, as declaresUtf8 is false for it; XML has no
        // detection step here.
        if (!declaresUtf8(encoding))
            throw py::value_error("XML is read as UTF-8: leave encoding at 'utf-8'");
        return py::cast(dom::loadXmlDocument(path));
    }
    // The C++ reader takes the file over without a copy for its own spelling of UTF-8 only.
    std::optional<std::string_view> declared;
    // The view points into a literal or into the caller's string, both of which outlast the call
    // below. With None it stays empty, which asks for detection.
    if (declaresUtf8(encoding))
        declared = "UTF-8";
    else if (encoding)
        declared = *encoding;
    return py::cast(dom::loadDocument(path, false, false, declared));
}

// Methods returning nodes go through wrap, so a node Python already holds comes back as the same
// object and a missing one as None. Text goes through toStr, which replaces bytes that are not
// UTF-8, whereas __bytes__ passes the markup on unchanged.
void defineDocument(py::class_<Document>& c) {
    c.def(py::init<>(), "An empty document without a root.")
        .def_property_readonly(
            "root", [](const Document& d) { return wrap(d.root()); }, "The root element, or None.")
        .def_property_readonly(
            "body", [](const Document& d) { return wrap(d.body()); },
            "The first 'body' element, or None.")
        .def_property_readonly(
            "head", [](const Document& d) { return wrap(d.firstElementNamed("head")); },
            "The first 'head' element, or None.")
        .def_property(
            "title", [](const Document& d) { return toStr(d.title()); },
            [](Document& d, std::string_view text) { d.title(text); },
            "The text of the first 'title' element ('' without one); set it to replace that "
            "text (a new title goes into the head).")
        .def_property(
            "preamble", [](const Document& d) { return toStr(d.preamble()); },
            [](Document& d, std::string_view text) { d.setPreamble(text); },
            "The text written before the root element.")
        .def_property(
            "content_type", [](const Document& d) { return toStr(d.contentType()); },
            [](Document& d, std::string_view v) { d.contentType(v); },
            "The content type under which the document is served.")
        .def_property_readonly("lenient", &Document::lenient,
                               "True when names were read without case sensitivity (HTML).")
        .def(
            "query_selector",
            [](const Document& d, std::string_view selector) {
                return wrap(d.querySelector(selector));
            },
            py::arg("selector"), "The root's query_selector. Raises Error without a root.")
        .def("query_selector_all", &Document::querySelectorAll, py::arg("selector"),
             "The root's query_selector_all (a NodeList). Raises Error without a root.")
        .def("get_elements_by_tag_name", &Document::getElementsByTagName, py::arg("tag_name"),
             "The root's get_elements_by_tag_name. Raises Error without a root.")
        .def(
            "get_element_by_id",
            [](const Document& d, std::string_view id) { return wrap(d.getElementById(id)); },
            py::arg("id"), "The root's get_element_by_id. Raises Error without a root.")
        .def(
            "require_first_match",
            [](const Document& d, std::string_view selector) {
                // The function returns a reference and reports a missing match by throwing, so the
                // address taken here is never null and the caller never sees None.
                return wrap(&d.requireFirstMatch(selector));
            },
            py::arg("selector"),
            "The first match of the selector; raises ElementNotFoundError when there is none.")
        .def(
            "create_element",
            [](const Document& d, std::string_view tag) { return wrap(d.createElement(tag)); },
            py::arg("tag_name"),
            "A new detached element of this document (the name lower-cased in HTML).")
        .def(
            "create_text_node",
            [](const Document& d, std::string_view text) { return wrap(d.createTextNode(text)); },
            py::arg("text"), "A new detached text node holding the text unchanged.")
        .def(
            "create_document_fragment",
            [](const Document& d) { return wrap(d.createDocumentFragment()); },
            "A new empty fragment of this document.")
        .def(
            "import_node",
            [](const Document& d, const Element& node, bool deep) {
                return wrap(d.importNode(node, deep));
            },
            py::arg("node"), py::arg("deep") = true,
            "A detached copy of a node of any document, in this document's own memory.")
        .def(
            "save",
            [](const Document& d, const std::filesystem::path& path) {
                dom::saveDocument(d, path);
            },
            py::arg("path"),
            "Writes the markup to the file, replacing it as a whole. Raises FileError.")
        .def("__str__", [](const Document& d) { return toStr(d.toString()); })
        .def("__bytes__", [](const Document& d) { return toBytes(d.toString()); })
        .def("__eq__", [](const Document& a, const Document& b) { return a == b; })
        .def("__ne__", [](const Document& a, const Document& b) { return !(a == b); })
        .def("__repr__", [](const Document& d) {
            // A document with an html root shows as "<Document html>", one without a root as
            // "<Document >".
            return std::string("<Document ") + (d.root() ? std::string(d.root()->tagName()) : "") +
                   ">";
        });
}

void defineDiagnostics(py::module_& m) {
    py::module_ d = m.def_submodule("_diagnostics", "Lifetime counters for tests and fuzzing.");
    // Has to be called before the documents under test are made, as earlier regions and nodes are
    // not recorded.
    d.def("track_lifetimes", &dom::diagnostics::trackLifetimes,
          "Records every region and node made from now on, for lifetime_violations.");
    d.def(
        "lifetime_violations", [] { return dom::diagnostics::lifetimeViolations(); },
        "Every broken lifetime invariant among the recorded nodes, one per line.");
    d.def("live_documents", &dom::diagnostics::liveDocuments);
    d.def("live_regions", &dom::diagnostics::liveRegions);
    d.def("live_region_bytes", &dom::diagnostics::liveRegionBytes);
    d.def(
        "adopted_buffers", [] { return adopted().size(); },
        "Buffers taken over by documents that are still alive.");
}

} // namespace

// Document is registered first because pybind11 looks up the base class when XmlDocument is
// defined; in the other order importing the module would fail.
void defineDocuments(py::module_& m) {
    py::class_<Document> document(
        m, "Document",
        "A document: its tree and how it is written. Copies share one document, which lives "
        "while a Python object for it or for one of its nodes does.");
    defineDocument(document);
    py::class_<dom::XmlDocument, Document>(m, "XmlDocument",
                                           "A document read strictly as XML and written back "
                                           "with the XML declaration.");
    m.def("parse_html", &parseHtml, py::arg("data"), py::arg("encoding") = py::none(),
          "Reads loosely written HTML (names lower-cased, references decoded) from str, bytes or "
          "any buffer. For bytes the encoding is detected unless given. A writable buffer "
          "(bytearray, mmap) of UTF-8 read with encoding='utf-8' is taken over without a copy: "
          "the document rewrites it in place and keeps it from resizing while it lives. Raises "
          "MarkupError.");
    m.def("parse_xml", &parseXml, py::arg("data"),
          "Reads strict, case-sensitive XML (UTF-8) from str, bytes or any buffer; a writable "
          "buffer is taken over without a copy as for parse_html. Raises MarkupError.");
    // After kw_only, xml and encoding must be given by name, so load(path, True) raises TypeError.
    // The default encoding differs from parse_html, where None means detection.
    m.def("load", &load, py::arg("path"), py::kw_only(), py::arg("xml") = false,
          py::arg("encoding") = "utf-8",
          "Reads the file as parse_html (or, with xml=True, parse_xml) reads text. The file is "
          "mapped rather than copied when it is UTF-8 (the default); encoding=None detects the "
          "encoding. Raises FileError and what parsing raises.");
    defineDiagnostics(m);
}

} // namespace quill::python
