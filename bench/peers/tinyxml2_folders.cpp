// Peer for kmlfolders: for each Folder (pre-order), each direct <name> child
// as TAB + full text content + CR LF, using tinyxml2.
#include <tinyxml2.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

void append_text(const tinyxml2::XMLNode* n, std::string& out) {
    for (const tinyxml2::XMLNode* c = n->FirstChild(); c; c = c->NextSibling()) {
        if (const tinyxml2::XMLText* t = c->ToText())
            out += t->Value(); // CDATA is an XMLText too
        else if (c->ToElement())
            append_text(c, out);
    }
}

} // namespace

// A text-mode stream writes every line feed as CR LF, inside names too.
static void write_crlf(const std::string& text) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            std::fwrite(text.data() + start, 1, i - start, stdout);
            std::fwrite("\r\n", 1, 2, stdout);
            start = i + 1;
        }
    }
    std::fwrite(text.data() + start, 1, text.size() - start, stdout);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE.kml\n", argv[0]);
        return 2;
    }
    static char obuf[1 << 20];
    std::setvbuf(stdout, obuf, _IOFBF, sizeof obuf);

#if TINYXML2_MAJOR_VERSION >= 10
    // Only this mode keeps white-space-only text nodes between tags.
    tinyxml2::XMLDocument doc(true, tinyxml2::PEDANTIC_WHITESPACE);
#else
    // Drops white-space-only text nodes between tags; the generated
    // benchmark input has none inside <name>.
    tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
#endif
    if (doc.LoadFile(argv[1]) != tinyxml2::XML_SUCCESS) {
        std::fprintf(stderr, "%s: parse error: %s\n", argv[1], doc.ErrorStr());
        return 1;
    }
    const tinyxml2::XMLElement* root = doc.RootElement();
    if (!root) {
        std::fprintf(stderr, "%s: no root element\n", argv[1]);
        return 1;
    }

    std::string text;
    std::vector<const tinyxml2::XMLElement*> stack{root};
    while (!stack.empty()) {
        const tinyxml2::XMLElement* e = stack.back();
        stack.pop_back();
        if (std::strcmp(e->Name(), "Folder") == 0) {
            for (const tinyxml2::XMLElement* c = e->FirstChildElement("name"); c;
                 c = c->NextSiblingElement("name")) {
                text.clear();
                append_text(c, text);
                std::fputc('\t', stdout);
                write_crlf(text);
                std::fwrite("\r\n", 1, 2, stdout);
            }
        }
        std::size_t mark = stack.size();
        for (const tinyxml2::XMLElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement())
            stack.push_back(c);
        std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
    }
    if (std::fflush(stdout) != 0)
        return 1;
    return 0;
}
