// Peer for kmlfolders: for each Folder (pre-order), each direct <name> child
// as TAB + full text content + CR LF, using pugixml.
#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Appends in document order without clearing out, so the caller empties it first. Child elements
// are entered recursively and comments skipped: <name>a<b>c</b>d</name> gives "acd".
void append_text(const pugi::xml_node& n, std::string& out) {
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
        switch (c.type()) {
        case pugi::node_pcdata:
        case pugi::node_cdata:
            out += c.value();
            break;
        case pugi::node_element:
            append_text(c, out);
            break;
        default:
            break;
        }
    }
}

} // namespace

// A text-mode stream writes every line feed as CR LF, inside names too.
static void write_crlf(const std::string& text) {
    // start is the first byte not yet written. For "a\nb" the loop writes "a" and CR LF, and the
    // "b" is left for the final write. A CR already in the text stays, so CR LF comes out as CR CR
    // LF.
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
    // Must come before any output to stdout. The buffer is static because stdout still uses it
    // when flushed at exit, after main has returned.
    std::setvbuf(stdout, obuf, _IOFBF, sizeof obuf);

    pugi::xml_document doc;
    // No parse_eol: keep text bytes exactly as in the file.
    const unsigned opts = (pugi::parse_default | pugi::parse_ws_pcdata) & ~pugi::parse_eol;
    pugi::xml_parse_result res = doc.load_file(argv[1], opts, pugi::encoding_utf8);
    if (!res) {
        std::fprintf(stderr, "%s: parse error at offset %lld: %s\n", argv[1],
                     static_cast<long long>(res.offset), res.description());
        return 1;
    }

    std::string text;
    // Explicit stack: pre-order without recursion depth limits.
    std::vector<pugi::xml_node> stack{doc.document_element()};
    while (!stack.empty()) {
        pugi::xml_node n = stack.back();
        stack.pop_back();
        if (std::strcmp(n.name(), "Folder") == 0) {
            for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
                // A Folder without a direct name child prints nothing, and one with two prints two
                // lines.
                if (c.type() == pugi::node_element && std::strcmp(c.name(), "name") == 0) {
                    text.clear();
                    append_text(c, text);
                    std::fputc('\t', stdout);
                    write_crlf(text);
                    std::fwrite("\r\n", 1, 2, stdout);
                }
            }
        }
        std::size_t mark = stack.size();
        for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
            if (c.type() == pugi::node_element)
                stack.push_back(c);
        // Children were pushed in document order but pop from the back. Reversing only the part
        // above mark turns A, B into B, A, so A and its whole subtree come before B, while entries
        // already waiting keep their places.
        std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
    }
    // Output may still sit in the buffer, so a failed write can first show up here and must reach
    // the exit status.
    if (std::fflush(stdout) != 0)
        return 1;
    return 0;
}
