// A program that needs only the encoding converter, linked against quill::characterencodings
// alone.
#include <quill/characterencodings.hpp>

#include <iostream>
#include <string>

int main() {
    std::cout << quill::characterencodings::textToUtf8(std::string("caf\xE9"), "ISO-8859-1")
              << '\n';
    return 0;
}
