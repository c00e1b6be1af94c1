// Peer for kmlfolders: for each Folder (pre-order), each direct <name> child
// as TAB + full text content + CR LF, using RapidXML the way its users do: the
// file read whole into one buffer, parsed in place.
#include <rapidxml/rapidxml.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

void append_text(const rapidxml::xml_node<>* n, std::string& out) {
    for (const rapidxml::xml_node<>* c = n->first_node(); c; c = c->next_sibling()) {
        switch (c->type()) {
        case rapidxml::node_data:
        case rapidxml::node_cdata:
            out.append(c->value(), c->value_size());
            break;
        case rapidxml::node_element:
            append_text(c, out);
            break;
        default:
            break;
        }
    }
}

bool named(const rapidxml::xml_node<>* n, const char* name) {
    const std::size_t size = std::strlen(name);
    return n->name_size() == size && std::memcmp(n->name(), name, size) == 0;
}

// A text-mode stream writes every line feed as CR LF, inside names too.
void write_crlf(const std::string& text) {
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

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE.kml\n", argv[0]);
        return 2;
    }
    static char obuf[1 << 20];
    std::setvbuf(stdout, obuf, _IOFBF, sizeof obuf);

    std::FILE* in = std::fopen(argv[1], "rb");
    if (!in || std::fseek(in, 0, SEEK_END) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    const long size = std::ftell(in);
    std::rewind(in);
    std::vector<char> buffer(static_cast<std::size_t>(size) + 1);
    if (size < 0 || std::fread(buffer.data(), 1, static_cast<std::size_t>(size), in) !=
                        static_cast<std::size_t>(size)) {
        std::perror(argv[1]);
        return 1;
    }
    std::fclose(in);

    // Element values off (text stays in data nodes only); white space and line ends
    // kept as in the file.
    rapidxml::xml_document<> doc;
    try {
        doc.parse<rapidxml::parse_no_element_values>(buffer.data());
    } catch (const rapidxml::parse_error& e) {
        std::fprintf(stderr, "%s: parse error: %s\n", argv[1], e.what());
        return 1;
    }
    const rapidxml::xml_node<>* root = doc.first_node();
    if (!root) {
        std::fprintf(stderr, "%s: no root element\n", argv[1]);
        return 1;
    }

    std::string text;
    std::vector<const rapidxml::xml_node<>*> stack{root};
    while (!stack.empty()) {
        const rapidxml::xml_node<>* n = stack.back();
        stack.pop_back();
        if (named(n, "Folder")) {
            for (const rapidxml::xml_node<>* c = n->first_node(); c; c = c->next_sibling()) {
                if (c->type() == rapidxml::node_element && named(c, "name")) {
                    text.clear();
                    append_text(c, text);
                    std::fputc('\t', stdout);
                    write_crlf(text);
                    std::fwrite("\r\n", 1, 2, stdout);
                }
            }
        }
        std::size_t mark = stack.size();
        for (const rapidxml::xml_node<>* c = n->first_node(); c; c = c->next_sibling())
            if (c->type() == rapidxml::node_element)
                stack.push_back(c);
        std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
    }
    if (std::fflush(stdout) != 0)
        return 1;
    return 0;
}
