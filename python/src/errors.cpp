// quill's failures as Python exceptions: one class per C++ failure type, all derived from
// quill.Error, carrying the position in the parsed text where the C++ failure has one.
#include "binding.hpp"

#include <exception>
#include <optional>
#include <string>

namespace quill::python {

namespace {

// The classes live as long as the module: the interpreter keeps them through its attributes.
struct ErrorClasses {
    // Filled by defineErrors and read by raise through translate; null until then.
    PyObject* error = nullptr;
    PyObject* markup = nullptr;
    PyObject* notFound = nullptr;
    PyObject* utf = nullptr;
    PyObject* conversion = nullptr;
    PyObject* uri = nullptr;
    PyObject* file = nullptr;
    PyObject* selector = nullptr;
};
ErrorClasses classes;

// Creates the class as "quill.<name>" and puts it into the module. `bases` is one class or a tuple
// of classes. add_object takes a reference of its own, so the one from the creation stays with the
// returned pointer.
PyObject* newClass(py::module_& m, const char* name, const char* doc, py::handle bases) {
    const std::string qualified = std::string("quill.") + name;
    PyObject* type = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, bases.ptr(), nullptr);
    if (!type)
        throw py::error_already_set();
    m.add_object(name, py::handle(type));
    return type;
}

// These strings reach Python as the `kind` attribute, so changing one breaks callers that compare
// against it.
const char* kindName(dom::MarkupError::Kind kind) {
    using Kind = dom::MarkupError::Kind;
    switch (kind) {
    case Kind::InputEnded:
        return "input_ended";
    case Kind::Truncated:
        return "truncated";
    case Kind::MisplacedLessThan:
        return "misplaced_less_than";
    case Kind::UnquotedAttribute:
        return "unquoted_attribute";
    case Kind::RepeatedAttribute:
        return "repeated_attribute";
    case Kind::MismatchedTag:
        return "mismatched_tag";
    case Kind::TooManyAttributes:
        return "too_many_attributes";
    case Kind::UnknownEncoding:
        return "unknown_encoding";
    }
    // Reached only by a value outside the cases above; the switch has no default, so compilers can
    // warn when a new kind is left out.
    return "unknown";
}

// Builds an instance of `type` from the message, hangs the details on it as attributes and makes
// it the pending Python exception. It returns normally, as pybind11 expects of a translator that
// has handled the failure.
void raise(PyObject* type, const dom::Error& e, const char* kind = nullptr,
           std::optional<dom::TextPosition> at = std::nullopt) {
    // A position passed in wins; otherwise the one the failure recorded is used, if it has one.
    if (!at)
        at = e.textPosition();
    py::object error = py::reinterpret_borrow<py::object>(type)(toStr(e.message()));
    if (at) {
        // Set on the instance only when a position is known. Without one, reading the attribute
        // falls back to the None that defineErrors puts on the base class; `kind` works the same
        // way.
        error.attr("offset") = at->offset;
        error.attr("line") = at->line;
    }
    if (kind)
        error.attr("kind") = kind;
    error.attr("source_file") = toStr(e.sourceFile());
    error.attr("source_line") = e.sourceLine();
    // Takes its own reference to the instance, so the local object may go out of scope.
    PyErr_SetObject(type, error.ptr());
}

// Rethrows the failure to sort it by type. The specific classes must stay above dom::Error, whose
// handler would otherwise catch them first. Anything not derived from dom::Error leaves this
// function, and pybind11 offers it to the next translator.
void translate(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const dom::MarkupError& e) {
        // A markup failure always has a position, also where the base class records none.
        raise(classes.markup, e, kindName(e.kind()), dom::TextPosition{e.offset(), e.line()});
    } catch (const dom::ElementNotFoundException& e) {
        raise(classes.notFound, e);
    } catch (const dom::UtfError& e) {
        raise(classes.utf, e);
    } catch (const dom::ConversionError& e) {
        raise(classes.conversion, e);
    } catch (const dom::UriError& e) {
        raise(classes.uri, e);
    } catch (const dom::FileError& e) {
        raise(classes.file, e);
    } catch (const dom::SelectorError& e) {
        raise(classes.selector, e);
    } catch (const dom::Error& e) {
        raise(classes.error, e);
    }
}

} // namespace

void defineErrors(py::module_& m) {
    // Must come first, since the other classes take it as their base.
    classes.error = newClass(m, "Error",
                             "Every failure quill reports. `offset` (bytes from 0) and `line` "
                             "(from 1) give the place in the parsed text, or are None when the "
                             "failure was not met while parsing.",
                             PyExc_Exception);
    py::handle base(classes.error);
    for (const char* field : {"offset", "line", "kind"})
        base.attr(field) = py::none();
    // Class-level defaults, so that code reading these fields works on an instance Python code
    // raised itself, not just on those built by raise.
    base.attr("source_file") = "";
    base.attr("source_line") = 0;
    classes.markup = newClass(m, "MarkupError",
                              "Malformed markup; `kind` names what was wrong (for example "
                              "'mismatched_tag'), `offset` and `line` where.",
                              base);
    classes.notFound =
        newClass(m, "ElementNotFoundError", "A selector that had to match found nothing.", base);
    classes.utf =
        newClass(m, "UtfError", "Ill-formed UTF-8 or UTF-16, or an unencodable code point.", base);
    classes.conversion =
        newClass(m, "ConversionError", "A text that should hold a number does not.", base);
    classes.uri = newClass(m, "UriError", "A malformed percent escape.", base);
    // With OSError as a second base, callers can catch it as quill.Error or as the usual Python
    // file error; SelectorError does the same with ValueError.
    classes.file = newClass(m, "FileError", "A file could not be opened, read or written.",
                            py::make_tuple(base, py::handle(PyExc_OSError)));
    classes.selector = newClass(m, "SelectorError", "A selector text the engine refuses.",
                                py::make_tuple(base, py::handle(PyExc_ValueError)));
    // Registered last, when all the classes translate refers to exist.
    py::register_exception_translator(translate);
}

} // namespace quill::python
