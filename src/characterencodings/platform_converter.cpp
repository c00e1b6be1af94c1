#include "codecs.hpp"
#include "quill/dom/error.hpp"

#include <string>

#if defined(_WIN32)
#include <windows.h>
#elif defined(QUILL_HAVE_ICONV)
#include <cerrno>
#include <iconv.h>
#endif

namespace quill::characterencodings::detail {

namespace {

// The platform's name for each multi-byte encoding of the web: the Windows code page, and the
// iconv name of the superset the web reads (Windows-31J for Shift_JIS, code page 949 for EUC-KR,
// HKSCS for Big5, GB18030 for GBK).
struct PlatformName {
    std::string_view name;
    const char* iconvName;
    unsigned codePage;
};

constexpr PlatformName kPlatformNames[] = {
    {"Shift_JIS", "CP932", 932},
    {"EUC-JP", "EUC-JP", 20932},
    {"ISO-2022-JP", "ISO-2022-JP", 50220},
    {"GBK", "GB18030", 936},
    {"gb18030", "GB18030", 54936},
    {"Big5", "BIG5-HKSCS", 950},
    {"EUC-KR", "CP949", 949},
};

[[noreturn]] void noConverter(std::string_view name, std::string_view label) {
    std::string message(name);
    message.append(" (label ")
        .append(label)
        .append(") cannot be converted: this platform has no converter for it");
    throw dom::Error(std::move(message));
}

const PlatformName& platformName(std::string_view name, std::string_view label) {
    for (const PlatformName& entry : kPlatformNames)
        if (entry.name == name)
            return entry;
    noConverter(name, label);
}

} // namespace

#ifdef _WIN32

std::string platformToUtf8(std::string_view bytes, std::string_view name, std::string_view label) {
    const PlatformName& platform = platformName(name, label);
    if (!IsValidCodePage(platform.codePage))
        noConverter(name, label);
    if (bytes.empty())
        return {};
    if (bytes.size() > 0x7FFFFFFF)
        throw dom::Error("text too long for the platform's converter");
    const int size = static_cast<int>(bytes.size());
    const int units = MultiByteToWideChar(platform.codePage, 0, bytes.data(), size, nullptr, 0);
    if (units <= 0)
        noConverter(name, label);
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(platform.codePage, 0, bytes.data(), size, wide.data(), units);
    return utf16LeToUtf8(std::string_view(reinterpret_cast<const char*>(wide.data()),
                                          wide.size() * sizeof(wchar_t)));
}

#elif defined(QUILL_HAVE_ICONV)

std::string platformToUtf8(std::string_view bytes, std::string_view name, std::string_view label) {
    constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    const PlatformName& platform = platformName(name, label);
    iconv_t converter = iconv_open("UTF-8", platform.iconvName);
    // iconv_open reports failure as (iconv_t)-1, the one way to test for it.
    if (converter == reinterpret_cast<iconv_t>(-1)) // NOLINT(performance-no-int-to-ptr)
        noConverter(name, label);
    struct Close {
        iconv_t converter;
        ~Close() { iconv_close(converter); }
    } close{converter};

    std::string out(bytes.size() * 2 + 16, '\0');
    std::size_t written = 0;
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    for (;;) {
        char* to = out.data() + written;
        std::size_t toLeft = out.size() - written;
        // A null input ends the text: a stateful encoding writes what returns it to its start.
        const std::size_t status = inLeft ? iconv(converter, &in, &inLeft, &to, &toLeft)
                                          : iconv(converter, nullptr, nullptr, &to, &toLeft);
        written = static_cast<std::size_t>(to - out.data());
        if (status != static_cast<std::size_t>(-1)) {
            if (inLeft == 0)
                break;
            continue;
        }
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        // A byte the encoding cannot read, or a sequence the text cuts short.
        if (out.size() - written < kReplacement.size())
            out.resize(out.size() * 2);
        out.replace(written, kReplacement.size(), kReplacement);
        written += kReplacement.size();
        if (errno != EILSEQ || inLeft == 0)
            break;
        ++in;
        --inLeft;
    }
    out.resize(written);
    return out;
}

#else

std::string platformToUtf8(std::string_view, std::string_view name, std::string_view label) {
    // A build without iconv knows the names, and converts none of them.
    static_cast<void>(platformName(name, label));
    noConverter(name, label);
}

#endif

} // namespace quill::characterencodings::detail
