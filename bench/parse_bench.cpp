// Markup parsing throughput on generated ~10 MB inputs: a KML-like document parsed strictly and
// case-sensitively, and an HTML-like one parsed loosely and case-insensitively. Reports MB/s and
// the region memory per node and per input byte.
#include <quill/dom.hpp>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

using namespace quill::dom;

constexpr std::size_t kTarget = 10u << 20;

// A small deterministic generator, so every run parses the same bytes.
class Random {
public:
    std::uint32_t next() {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(state_ >> 33);
    }
    std::size_t below(std::size_t n) { return next() % n; }
    template <std::size_t N>
    const char* pick(const char* const (&items)[N]) {
        return items[below(N)];
    }

private:
    std::uint64_t state_ = 42;
};

const char* const kPlaces[] = {
    "Z\xC3\xBCrich", "Krak\xC3\xB3w", "Rock &amp; Roll", "A &lt; B", "Caf&#233; Central",
    "Oslo",          "Lyon",          "Porto",           "Dublin",   "Seattle"};
const char* const kWords[] = {"river", "bridge", "station", "hill", "lake", "market", "tower"};

std::string coordinate(Random& r) {
    return std::to_string(static_cast<int>(r.below(360)) - 180) + "." +
           std::to_string(100000 + r.below(900000)) + "," +
           std::to_string(static_cast<int>(r.below(170)) - 85) + "." +
           std::to_string(100000 + r.below(900000)) + ",0";
}

std::string kmlText() {
    Random r;
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n  <Document>\n"
                      "    <name>Benchmark</name>\n    <Style id=\"s1\">\n"
                      "      <IconStyle><scale>1.1</scale></IconStyle>\n    </Style>\n";
    std::size_t mark = 0;
    while (out.size() < kTarget) {
        out += "    <Folder>\n      <name>Folder " + std::to_string(mark) + " " + r.pick(kPlaces) +
               "</name>\n";
        for (std::size_t n = 3 + r.below(15); n > 0; --n, ++mark) {
            out += "      <Placemark id=\"p" + std::to_string(mark) + "\">\n        <name>" +
                   r.pick(kWords) + " " + std::to_string(mark) + " " + r.pick(kPlaces) +
                   "</name>\n        <description><![CDATA[<p>Near the <b>" + r.pick(kWords) +
                   "</b></p>]]></description>\n        <styleUrl>#s1</styleUrl>\n";
            if (r.below(6) == 0) {
                out += "        <LineString>\n          <tessellate>1</tessellate>\n"
                       "          <coordinates>\n";
                for (std::size_t k = 3 + r.below(12); k > 0; --k)
                    out += "            " + coordinate(r) + "\n";
                out += "          </coordinates>\n        </LineString>\n";
            } else {
                out += "        <Point>\n          <coordinates>" + coordinate(r) +
                       "</coordinates>\n        </Point>\n";
            }
            out += "      </Placemark>\n";
        }
        out += "    </Folder>\n";
    }
    out += "  </Document>\n</kml>\n";
    return out;
}

std::string htmlText() {
    Random r;
    std::string out = "<!DOCTYPE html>\n<HTML lang=en>\n<head>\n<meta charset=\"utf-8\">\n"
                      "<title>Benchmark</title>\n<link rel=stylesheet href=\"/s.css\">\n"
                      "<style>body { margin: 0 } p > a { color: red }</style>\n</head>\n<body>\n";
    std::size_t n = 0;
    while (out.size() < kTarget) {
        ++n;
        out += "<div class=\"item c" + std::to_string(n % 7) + "\" id=item" + std::to_string(n) +
               ">\n  <h2>" + r.pick(kWords) + " &amp; " + r.pick(kPlaces) +
               "</h2>\n  <p>Some <b>bold</b> and <i>italic</i> text about the " + r.pick(kWords) +
               ", see <a href=\"/x?a=1&amp;b=" + std::to_string(n) + "\">" + r.pick(kWords) +
               "</a>.<br>\n  <p>Second paragraph &mdash; " + r.pick(kPlaces) + "<img src=i" +
               std::to_string(n) + ".png alt=\"\">\n";
        if (n % 5 == 0)
            out += "  <ul><li>one<li>two<li>three</ul>\n";
        if (n % 11 == 0)
            out += "  <!-- a comment -->\n  <script>if (a < b && c) { d(\"</div>\"); }</script>\n";
        if (n % 13 == 0)
            out += "  <span>stray</font> end tag</span>\n";
        out += "  <TABLE><TR><TD>" + std::to_string(n) + "<TD>" + r.pick(kWords) +
               "</TABLE>\n</div>\n";
    }
    out += "</body>\n</HTML>\n";
    return out;
}

std::size_t countNodes(Element& root) {
    std::size_t n = 0;
    for (Element& node : root.subtree()) {
        (void)node;
        ++n;
    }
    return n;
}

void parseBench(benchmark::State& state, const std::string& text, bool caseSensitive, bool strict) {
    std::size_t nodes = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::string copy = text;
        const std::size_t before = diagnostics::liveRegionBytes();
        {
            Document doc;
            state.ResumeTiming();
            doc.parse(std::move(copy), caseSensitive, strict, "UTF-8");
            state.PauseTiming();
            nodes = countNodes(*doc.root());
            bytes = diagnostics::liveRegionBytes() - before;
        }
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["nodes"] = static_cast<double>(nodes);
    // Region pages (nodes, child arrays, attributes, copied strings); the input text is
    // adopted, not copied, and not counted here.
    state.counters["region_bytes_per_node"] = static_cast<double>(bytes) / nodes;
    state.counters["region_bytes_per_input_byte"] = static_cast<double>(bytes) / text.size();
}

void BM_ParseKmlStrict(benchmark::State& state) {
    static const std::string text = kmlText();
    parseBench(state, text, true, true);
}
BENCHMARK(BM_ParseKmlStrict)->Unit(benchmark::kMillisecond);

void BM_ParseKmlLooseCaseSensitive(benchmark::State& state) {
    static const std::string text = kmlText();
    parseBench(state, text, true, false);
}
BENCHMARK(BM_ParseKmlLooseCaseSensitive)->Unit(benchmark::kMillisecond);

void BM_ParseHtmlLoose(benchmark::State& state) {
    static const std::string text = htmlText();
    parseBench(state, text, false, false);
}
BENCHMARK(BM_ParseHtmlLoose)->Unit(benchmark::kMillisecond);

} // namespace
