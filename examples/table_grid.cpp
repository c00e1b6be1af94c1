// Prints the cell grid of a table of an HTML page: one line per row, the slots separated by "|",
// a spanning cell repeated in every slot it covers and "-" for an empty slot.
//
//   table_grid PAGE [INDEX]
//
// INDEX picks the table, counting from 0 in document order (default 0).
#include <quill/dom.hpp>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

// The cell's text with runs of white space shown as one space.
std::string cellText(const quill::dom::Element& cell) {
    std::string out;
    for (const char c : cell.innerText()) {
        const bool space = c == ' ' || c == '\n' || c == '\t' || c == '\r';
        if (!space)
            out += c;
        else if (!out.empty() && out.back() != ' ')
            out += ' ';
    }
    if (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

} // namespace

int main(int argc, char** argv) {
    using namespace quill::dom;
    if (argc < 2) {
        std::cerr << "usage: table_grid PAGE [INDEX]\n";
        return 2;
    }
    try {
        std::ifstream file(argv[1], std::ios::binary);
        if (!file)
            throw FileError(std::string("cannot open ") + argv[1]);
        std::stringstream bytes;
        bytes << file.rdbuf();
        Document page;
        page.parseLoose(bytes.str());

        const std::size_t index = argc > 2 ? std::stoul(argv[2]) : 0;
        const NodeList tables = page.getElementsByTagName("table");
        if (index >= tables.size())
            throw Error("the page has " + std::to_string(tables.size()) + " tables");
        Table& table = static_cast<Table&>(tables[index]);
        for (const auto& row : table.cellGrid()) {
            std::string line;
            for (const Ref<TableCell>& cell : row) {
                if (!line.empty())
                    line += " | ";
                line += cell ? cellText(*cell) : "-";
            }
            std::cout << line << '\n';
        }
        return 0;
    } catch (const std::exception& failure) {
        std::cerr << failureReport(failure);
        return 1;
    }
}
