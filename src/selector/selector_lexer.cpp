// Selector text to tokens.
#include "quill/dom/selector.hpp"
