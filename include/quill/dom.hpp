/// @file
/// quill::dom: parse XML and HTML into a mutable tree, query it, change it.
#pragma once

#include "quill/dom/css.hpp"
#include "quill/dom/document.hpp"
#include "quill/dom/element_stream.hpp"
#include "quill/dom/entities.hpp"
#include "quill/dom/error.hpp"
#include "quill/dom/event.hpp"
#include "quill/dom/forms.hpp"
#include "quill/dom/markup.hpp"
#include "quill/dom/node.hpp"
#include "quill/dom/ref.hpp"
#include "quill/dom/selector.hpp"
#include "quill/dom/style.hpp"
#include "quill/dom/text.hpp"
