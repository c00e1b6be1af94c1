// Every public header, compiled as a consumer would with the warnings below turned on: the build
// fails when a header makes them fire.
#include <quill/characterencodings.hpp>
#include <quill/dom.hpp>
#include <quill/dom/document.hpp>
#include <quill/dom/element_stream.hpp>
#include <quill/dom/entities.hpp>
#include <quill/dom/error.hpp>
#include <quill/dom/node.hpp>
#include <quill/dom/ref.hpp>
#include <quill/dom/selector.hpp>
#include <quill/dom/source_location.hpp>
#include <quill/dom/text.hpp>
