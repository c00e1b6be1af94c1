// Shared pieces of the Python module: the handle type pybind11 keeps for every node object, and
// the conversions between quill's strings and nodes and Python's.
#pragma once

#include <quill/dom.hpp>

#include <pybind11/pybind11.h>

#include <string_view>

// Every Python node object owns a Ref: the node (and what its lifetime rules keep with it) lives
// as long as the Python object does. "true": a Ref can always be made from the bare pointer, so
// pybind11 builds one for every object it creates.
PYBIND11_DECLARE_HOLDER_TYPE(T, quill::dom::Ref<T>, true)

namespace quill::python {

namespace py = pybind11;

/// The Python object for `node` (the existing one when Python already holds the node), or None.
/// Call it while something still holds the node: the new object takes its own Ref.
py::object wrap(dom::Element* node);
inline py::object wrap(const dom::Ref<dom::Element>& node) {
    return wrap(node.get());
}

/// UTF-8 text as str; bytes that are not UTF-8 become U+FFFD.
py::str toStr(std::string_view text);
inline py::bytes toBytes(std::string_view text) {
    return py::bytes(text.data(), text.size());
}

/// A Python list of the objects for `nodes`, taken while `nodes` holds them.
py::list wrapAll(const dom::NodeList& nodes);

void defineErrors(py::module_& m);
void defineNodes(py::module_& m);
void defineDocuments(py::module_& m);

} // namespace quill::python
