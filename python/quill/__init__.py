"""quill's DOM for Python: parse HTML and XML, query with selectors, edit and write the tree.

    import quill
    doc = quill.parse_html("<ul><li><a href='/a'>A</a></li></ul>")
    for a in doc.query_selector_all("a[href]"):
        print(a["href"], a.text)

Every node object keeps its node, the node's ancestors and its document alive, so a node stays
usable after it is removed from the tree or after the document object is dropped.
"""
from collections.abc import MutableMapping as _MutableMapping
from collections.abc import Sequence as _Sequence

from ._quill import (
    Attributes,
    ConversionError,
    Document,
    DocumentFragment,
    Element,
    ElementNotFoundError,
    Error,
    FileError,
    MarkupError,
    NodeList,
    RawSource,
    SelectorError,
    TextNode,
    UriError,
    UtfError,
    XmlDocument,
    __version__,
    load,
    parse_html,
    parse_xml,
)

_MutableMapping.register(Attributes)
_Sequence.register(NodeList)

__all__ = [
    "Attributes",
    "ConversionError",
    "Document",
    "DocumentFragment",
    "Element",
    "ElementNotFoundError",
    "Error",
    "FileError",
    "MarkupError",
    "NodeList",
    "RawSource",
    "SelectorError",
    "TextNode",
    "UriError",
    "UtfError",
    "XmlDocument",
    "__version__",
    "load",
    "parse_html",
    "parse_xml",
]

# The classes come from the extension; they read as quill's own in reprs and tracebacks.
for _name in __all__:
    if isinstance(globals()[_name], type):
        globals()[_name].__module__ = __name__
del _name
