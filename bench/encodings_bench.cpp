// Decoding speed of textToUtf8 in MB/s of input, on generated 10 MB texts.
#include <quill/characterencodings.hpp>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

// The UTF-16 cases and the first windows-1252 case start as code points from a text generator,
// which asLatin1 or asUtf16Le turns into bytes; the other two inputs are written as bytes
// directly. Each benchmark keeps its input in a function-local static, so it is built once however
// often the library calls the function, and decode then converts a new copy of it per round. The
// rate counts input bytes, not characters.
constexpr std::size_t inputSize = 10 << 20;

// Western European prose: words of ASCII letters with an accented letter now and then.
std::u32string westernText(std::size_t characters) {
    const char32_t accented[] = {0xE9, 0xE8, 0xE0, 0xE7, 0xF4, 0xFC, 0xF1, 0xC9};
    std::u32string out;
    std::uint32_t seed = 12345;
    while (out.size() < characters) {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a generator repeat in short cycles, so the top byte is used. Of its
        // 256 values 16 give an accented letter, 32 a space and 208 a plain letter; as 208 is 8
        // times 26, all letters are equally likely.
        const unsigned r = seed >> 24;
        if (r < 16)
            out.push_back(accented[r % std::size(accented)]);
        else if (r < 48)
            out.push_back(U' ');
        else
            out.push_back(U'a' + r % 26);
    }
    return out;
}

// HTML-like markup with a rare accented letter, as most Windows-1252 documents are.
std::string latin1Markup(std::size_t bytes) {
    // The second word is split because a hex escape takes in every hex digit after it, so DF and e
    // would be read as the single value 0xDFE.
    const char* words[] = {"caf\xE9",
                           "Stra\xDF"
                           "e",
                           "na\xEF"
                           "ve",
                           "table",
                           "folder",
                           "name"};
    std::string out;
    for (std::size_t i = 0; out.size() < bytes; ++i)
        out.append("<tr><td class=\"cell\">")
            .append(words[i % std::size(words)])
            .append("</td><td>12.50</td></tr>\n");
    out.resize(bytes);
    return out;
}

// Cyrillic prose: two-byte characters in UTF-8 separated by spaces.
std::u32string cyrillicText(std::size_t characters) {
    std::u32string out;
    std::uint32_t seed = 999;
    while (out.size() < characters) {
        seed = seed * 1664525u + 1013904223u;
        const unsigned r = seed >> 24;
        out.push_back(r < 40 ? U' ' : char32_t(0x430 + r % 32));
    }
    return out;
}

std::string asLatin1(const std::u32string& text) {
    std::string out;
    for (char32_t c : text)
        out.push_back(static_cast<char>(c));
    return out;
}

// Puts the low byte first: 0xE9 becomes E9 00 and 0x430 becomes 30 04. Code points must be below
// 0x10000, since no surrogate pairs are made.
std::string asUtf16Le(const std::u32string& text) {
    std::string out;
    for (char32_t c : text) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

// Times textToUtf8 alone: the input copy that it consumes is made outside the timed region.
void decode(benchmark::State& state, const std::string& input, const char* encoding) {
    for (auto _ : state) {
        state.PauseTiming();
        std::string bytes = input;
        state.ResumeTiming();
        std::string text = quill::characterencodings::textToUtf8(std::move(bytes), encoding);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void windows1252Western(benchmark::State& state) {
    static const std::string input = asLatin1(westernText(inputSize));
    decode(state, input, "windows-1252");
}

void windows1252Markup(benchmark::State& state) {
    static const std::string input = latin1Markup(inputSize);
    decode(state, input, "windows-1252");
}

void windows1252AllHigh(benchmark::State& state) {
    static const std::string input = [] {
        std::string s;
        // As 37 is odd, the steps visit all 128 high bytes before repeating: 80, A5, CA, EF, 94
        // and so on.
        for (std::size_t i = 0; i < inputSize; ++i)
            s.push_back(static_cast<char>(0x80 + (i * 37) % 128));
        return s;
    }();
    decode(state, input, "windows-1252");
}

void utf16LeWestern(benchmark::State& state) {
    // Half as many characters at two bytes each give the same 10 MB of input.
    static const std::string input = asUtf16Le(westernText(inputSize / 2));
    decode(state, input, "utf-16le");
}

void utf16LeCyrillic(benchmark::State& state) {
    static const std::string input = asUtf16Le(cyrillicText(inputSize / 2));
    decode(state, input, "utf-16le");
}

BENCHMARK(windows1252Western)->Unit(benchmark::kMillisecond);
BENCHMARK(windows1252Markup)->Unit(benchmark::kMillisecond);
BENCHMARK(windows1252AllHigh)->Unit(benchmark::kMillisecond);
BENCHMARK(utf16LeWestern)->Unit(benchmark::kMillisecond);
BENCHMARK(utf16LeCyrillic)->Unit(benchmark::kMillisecond);

} // namespace
