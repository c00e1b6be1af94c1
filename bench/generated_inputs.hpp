// The generated ~10 MB inputs the benchmarks read: a KML-like document and an HTML-like one with
// the usual loose-markup habits (unclosed paragraphs and list items, upper-case names, unquoted
// values, stray end tags). Deterministic, so every run reads the same bytes.
#pragma once

#include <cstdint>
#include <string>

namespace benchinputs {

// Both text builders append complete records, a folder or a page item, until the text reaches this
// size, and then add the closing tags. The size is tested only between records, so the result runs
// slightly over the target but is never cut inside a tag. Names, words and numbers come from a
// Random that each builder creates for itself, so neither text depends on whether the other was
// built first.
inline constexpr std::size_t kTarget = 10u << 20;

// A small deterministic generator, so every run parses the same bytes.
class Random {
public:
    std::uint32_t next() {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        // The low bits of this kind of generator repeat in short cycles, so the upper 31 of the 64
        // are returned.
        return static_cast<std::uint32_t>(state_ >> 33);
    }
    // Gives 0 to n - 1; n must not be zero.
    std::size_t below(std::size_t n) { return next() % n; }
    template <std::size_t N>
    const char* pick(const char* const (&items)[N]) {
        return items[below(N)];
    }

private:
    std::uint64_t state_ = 42;
};

// The entries are ready-made markup, with special characters already written as references, so
// they can be pasted between tags as they are. Two hold raw UTF-8 bytes.
inline const char* const kPlaces[] = {
    "Z\xC3\xBCrich", "Krak\xC3\xB3w", "Rock &amp; Roll", "A &lt; B", "Caf&#233; Central",
    "Oslo",          "Lyon",          "Porto",           "Dublin",   "Seattle"};
// These hold no references, so they also fit inside CDATA, where a reference would stay undecoded.
inline const char* const kWords[] = {"river", "bridge", "station", "hill",
                                     "lake",  "market", "tower"};

inline std::string coordinate(Random& r) {
    // The cast must come before the subtraction because below returns an unsigned type: 5 - 180
    // would wrap to a huge number instead of giving -175. Adding 100000 keeps each fraction at six
    // digits.
    return std::to_string(static_cast<int>(r.below(360)) - 180) + "." +
           std::to_string(100000 + r.below(900000)) + "," +
           std::to_string(static_cast<int>(r.below(170)) - 85) + "." +
           std::to_string(100000 + r.below(900000)) + ",0";
}

inline std::string kmlText() {
    Random r;
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n  <Document>\n"
                      "    <name>Benchmark</name>\n    <Style id=\"s1\">\n"
                      "      <IconStyle><scale>1.1</scale></IconStyle>\n    </Style>\n";
    std::size_t mark = 0;
    while (out.size() < kTarget) {
        out += "    <Folder>\n      <name>Folder " + std::to_string(mark) + " " + r.pick(kPlaces) +
               "</name>\n";
        // A folder gets 3 to 17 placemarks. The counter runs on across folders, which keeps the
        // ids unique and names each folder after its first placemark.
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

inline std::string htmlText() {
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
        // The script contains a less-than sign and a quoted div end tag. A parser has to take both
        // as script text, or the item's div would close early.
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

} // namespace benchinputs
