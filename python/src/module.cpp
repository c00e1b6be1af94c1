// The extension module quill._quill, which the quill package re-exports.
#include "binding.hpp"

#include <quill/version.hpp>

PYBIND11_MODULE(_quill, m) {
    m.doc() = "quill's DOM: parse HTML and XML, query with selectors, edit and write the tree.";
    m.attr("__version__") = QUILL_VERSION_STRING;
    quill::python::defineErrors(m);
    quill::python::defineNodes(m);
    quill::python::defineDocuments(m);
}
