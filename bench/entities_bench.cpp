// Character reference decoding and encoding throughput.
#include <quill/dom/entities.hpp>

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace quill::dom;

// Apart from the short runs, the inputs are generated texts of about 64 KB, built before the timed
// loop and used unchanged in every round. Decoding is timed both into a returned object and in
// place, where each round first copies the source back over the buffer. Encoding goes through
// encodeInto, which reuses one output buffer. Rates count the bytes of the input, not of the
// result.
constexpr std::size_t kSize = 64 * 1024;

// Text in the shape of markup content: words, spaces, punctuation.
std::string plainText() {
    static const char* words[] = {"folder", "name",  "the",    "placemark", "coordinates",
                                  "of",     "a",     "line",   "string",    "style,",
                                  "map.",   "route", "(east)", "north-west"};
    std::string out;
    for (std::size_t i = 0; out.size() < kSize; ++i) {
        // The term i * 7 alone would alternate between words 0 and 7 of the 14. The slower i / 3
        // shifts that pair, giving 0, 7, 0, 8, 1, 8, 2, so every word comes up.
        out += words[(i * 7 + i / 3) % std::size(words)];
        out += ' ';
    }
    out.resize(kSize);
    return out;
}

// The same with a reference about every 40 bytes: named, decimal and hexadecimal.
std::string referenceText() {
    static const char* refs[] = {"&amp;",    "&lt;",   "&gt;",     "&quot;",
                                 "&eacute;", "&#233;", "&#x20AC;", "&hellip;"};
    const std::string plain = plainText();
    std::string out;
    for (std::size_t i = 0, r = 0; out.size() < kSize; i += 34, ++r) {
        // The start is at most 65495, so the 34 characters always lie within the 65536 of the
        // plain text. The result is not cut to size, which keeps the last reference whole.
        out.append(plain, i % (plain.size() - 40), 34);
        out += refs[r % std::size(refs)];
    }
    return out;
}

void BM_DecodeNoReferences(benchmark::State& state) {
    const std::string text = plainText();
    // The returned object lives until the end of the full expression, so the pointer is still
    // valid when DoNotOptimize takes it.
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeEntities(text, true).view().data());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeNoReferences);

// Mostly plain text: one reference per kilobyte.
void BM_DecodeSparseReferences(benchmark::State& state) {
    std::string text = plainText();
    // Five bytes replace five, so neither the length nor the later positions move. Starting at
    // 500, 64 references fit.
    for (std::size_t i = 500; i + 5 < text.size(); i += 1024)
        text.replace(i, 5, "&amp;");
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeEntities(text, true).view().data());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeSparseReferences);

void BM_DecodeWithReferences(benchmark::State& state) {
    const std::string text = referenceText();
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeEntities(text, true).view().data());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeWithReferences);

// Restoring the input costs one memcpy per round; BM_RestoreOnly measures it alone.
void BM_DecodeInPlaceWithReferences(benchmark::State& state) {
    const std::string text = referenceText();
    std::vector<char> buffer(text.size());
    for (auto _ : state) {
        // Without this copy, rounds after the first would decode text whose references are already
        // gone.
        std::memcpy(buffer.data(), text.data(), text.size());
        benchmark::DoNotOptimize(decodeEntitiesInPlace(buffer, true));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeInPlaceWithReferences);

void BM_RestoreOnly(benchmark::State& state) {
    const std::string text = referenceText();
    std::vector<char> buffer(text.size());
    for (auto _ : state) {
        std::memcpy(buffer.data(), text.data(), text.size());
        // Handing out the pointer and then clobbering memory makes the copied bytes count as read,
        // so the compiler cannot drop the memcpy.
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RestoreOnly);

// Short runs as the parser hands them over: KML names and attribute values.
void BM_DecodeInPlaceShortRuns(benchmark::State& state) {
    // Three of the eight runs hold a reference. Together they have 112 bytes, 14 on average, so
    // the fixed cost of a call shows here far more than with 64 KB texts.
    std::vector<std::string> runs = {"Folder 12",           "Route &amp; stops", "North-west ridge",
                                     "Caf&eacute; du Nord", "#style-7",          "12.5,47.25,0",
                                     "Line &#8212; east",   "Placemark 1024"};
    std::size_t bytes = 0;
    for (const std::string& r : runs)
        bytes += r.size();
    // Each run has a buffer of exactly its own length, because the decoder is given the whole
    // vector; in a shared one, bytes of a longer run would follow a shorter one.
    std::vector<std::vector<char>> buffers;
    for (const std::string& r : runs)
        buffers.emplace_back(r.begin(), r.end());
    for (auto _ : state) {
        for (std::size_t i = 0; i < runs.size(); ++i) {
            std::memcpy(buffers[i].data(), runs[i].data(), runs[i].size());
            benchmark::DoNotOptimize(decodeEntitiesInPlace(buffers[i], true));
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * runs.size()));
}
BENCHMARK(BM_DecodeInPlaceShortRuns);

void encodeInto(benchmark::State& state, const std::string& text) {
    TextBuffer buffer;
    for (auto _ : state) {
        buffer.clear();
        benchmark::DoNotOptimize(encodeEntities(text, buffer).length);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_EncodePlain(benchmark::State& state) {
    encodeInto(state, plainText());
}
BENCHMARK(BM_EncodePlain);

// ASCII text with "&", "<", ">" and '"' about every 40 bytes.
void BM_EncodeWithReplacements(benchmark::State& state) {
    std::string text = plainText();
    static const char specials[] = {'&', '<', '>', '"'};
    // Overwrites 1638 single characters, so the text stays at 65536 bytes.
    for (std::size_t i = 20, k = 0; i < text.size(); i += 40, ++k)
        text[i] = specials[k % 4];
    encodeInto(state, text);
}
BENCHMARK(BM_EncodeWithReplacements);

// Latin text with accents: every non-ASCII code point becomes a numeric reference.
void BM_EncodeNonAscii(benchmark::State& state) {
    std::string text;
    // Whole sentences are added and the end is not cut, since a cut could split a two-byte letter
    // and leave invalid UTF-8.
    while (text.size() < kSize)
        text += "Les élèves réussissent très bien à l'école, même l'été. ";
    encodeInto(state, text);
}
BENCHMARK(BM_EncodeNonAscii);

} // namespace
