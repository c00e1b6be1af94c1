// Runs the kmlfolders binary on small files and on the shared KML samples, comparing the exact
// bytes written to standard output and the exit status.
#include <gtest/gtest.h>

#include "support/case_name.hpp"
#include "support/shared_data.hpp"
#include "support/zip_archive.hpp"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct ToolRun {
    // Stays outside the range of exit codes, so on POSIX a tool ended by a signal can't be
    // mistaken for one that exited with 0 or 1.
    int status = -1;
    std::string out;
};

#if defined(_WIN32)
std::wstring widen(const std::string& text) {
    return fs::path(text).wstring();
}

// Windows parses each program's command line itself; this quoting is the one it undoes.
std::wstring quoted(const std::wstring& arg) {
    // Backslashes are held back until the next character is known, because they only need escaping
    // in front of a quote. For an argument made of a, one backslash, a quote and b, the count is 1
    // at the quote, so 1 * 2 + 1 = 3 backslashes are written and then the quote. In front of any
    // other character the count is written as it was.
    std::wstring out = L"\"";
    std::size_t slashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
        slashes = 0;
        out += c;
    }
    // Backslashes at the end stand in front of the closing quote, so they are doubled. Otherwise a
    // path ending in a backslash would escape that quote and run into the next argument.
    out.append(slashes * 2, L'\\');
    return out + L"\"";
}

// Runs kmlfolders with `args`, its standard output going to a pipe.
ToolRun runTool(const std::vector<std::string>& args) {
    // The child can write to the pipe only if the handle is inheritable. The reading end is made
    // private again right after creation, since the child has no use for it.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 0))
        throw std::runtime_error("CreatePipe");
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    std::wstring commandLine = quoted(widen(KMLFOLDERS_PATH));
    // Each argument is quoted separately and joined by a space, so spaces within an argument don't
    // split it.
    for (const auto& a : args)
        commandLine += L" " + quoted(widen(a));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    // Error output and input stay those of the test process, so only standard output is compared.
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process{};
    const std::wstring program = widen(KMLFOLDERS_PATH);
    // CreateProcessW may write into the command line, so it gets the string's own mutable buffer
    // and not a constant one.
    if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                          nullptr, &startup, &process))
        throw std::runtime_error("CreateProcessW");
    ::CloseHandle(writeEnd);
    ToolRun run;
    char buffer[65536];
    DWORD n = 0;
    // The parent has closed its copy of the writing end by now, or this loop would never see the
    // end of the pipe. Reading comes before waiting for the process, because a tool with more
    // output than the pipe holds would block while the parent waited for it.
    while (::ReadFile(readEnd, buffer, sizeof buffer, &n, nullptr) && n > 0)
        run.out.append(buffer, n);
    ::CloseHandle(readEnd);
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    run.status = static_cast<int>(code);
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
    return run;
}

class TempFile {
public:
    // The process id keeps test processes running side by side apart, and the counter separates
    // the files made within one process.
    explicit TempFile(const std::string& bytes) {
        static int counter = 0;
        path_ = (fs::temp_directory_path() /
                 ("kmlfolders-e2e-" + std::to_string(::GetCurrentProcessId()) + "-" +
                  std::to_string(++counter) + ".kml"))
                    .string();
        // Binary mode keeps line feeds as given. Text mode on Windows would add carriage returns
        // and change what the tool reads.
        std::ofstream out(path_, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            throw std::runtime_error("write");
    }
    ~TempFile() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};
#else
// Runs kmlfolders with `args`; stdout goes to a pipe, or to `stdoutPath` when given.
// With `addressSpace` (bytes), the tool runs under that limit of its address space.
ToolRun runTool(const std::vector<std::string>& args, const char* stdoutPath = nullptr,
                rlim_t addressSpace = 0) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        throw std::runtime_error("pipe");
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The limit is set in the child after the fork, so the test process keeps its own. It
        // stays in force across execv and so applies to the tool from its start.
        if (addressSpace) {
            const rlimit limit{addressSpace, addressSpace};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        // With a path given, nothing is written to the pipe. The parent then reads to its end when
        // the tool exits and returns an empty output.
        const int out = stdoutPath ? ::open(stdoutPath, O_WRONLY) : pipeFds[1];
        ::dup2(out, STDOUT_FILENO);
        ::close(pipeFds[0]);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(KMLFOLDERS_PATH));
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        // execv finds the end of the arguments by this null pointer. If execv fails, the child
        // leaves with 127, which differs from the 0 and 1 that the tests expect of the tool.
        argv.push_back(nullptr);
        ::execv(KMLFOLDERS_PATH, argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    ToolRun run;
    char buffer[65536];
    for (;;) {
        // The parent has closed its own writing end, so read returns 0 once the child's copies are
        // closed too. The loop drains the pipe before waitpid, since a tool blocked on a full pipe
        // would never exit.
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        run.out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A tool ended by a signal gives -1, so a crash fails the tests that expect status 1 for a
    // reported error.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class TempFile {
public:
    explicit TempFile(const std::string& bytes) {
        char name[] = "/tmp/kmlfolders-e2e-XXXXXX";
        // mkstemp replaces the X characters in the array with a unique ending and creates the
        // file, so the name is valid only after the call.
        const int fd = ::mkstemp(name);
        if (fd < 0)
            throw std::runtime_error("mkstemp");
        std::size_t done = 0;
        // write may take only part of the bytes, so each round goes on from the count already
        // written.
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                throw std::runtime_error("write");
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
        path_ = name;
    }
    ~TempFile() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

#endif

ToolRun runOn(const std::string& bytes) {
    // The file lives until runTool has returned, which is after the tool has ended, and is removed
    // on leaving. Tests that need the path in the expected text make their own TempFile.
    TempFile file(bytes);
    return runTool({file.path()});
}

std::string readBytes(const fs::path& path) {
    // Binary mode keeps carriage returns, which the listings contain. A file that can't be opened
    // gives an empty string, not a failure.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// True when `out` is exactly one report line "TYPE@FILE(LINE): MESSAGE\n" for the given type
// and message, whatever the file and line.
::testing::AssertionResult isReport(const std::string& out, const std::string& type,
                                    const std::string& message) {
    const std::string head = type + "@";
    const std::string tail = "): " + message + "\n";
    // The size is tested first, so that head and tail can't overlap in a short output and the two
    // offsets stay within the string.
    if (out.size() < head.size() + tail.size() || out.compare(0, head.size(), head) != 0 ||
        out.compare(out.size() - tail.size(), tail.size(), tail) != 0)
        return ::testing::AssertionFailure() << "report was: " << out;
    // The tail begins with the closing parenthesis, so a report from main.cpp(12) leaves
    // "main.cpp(12" here. The location must hold an opening parenthesis and no slash, which means
    // a bare file name, and no line feed, which would mean more than one line.
    const std::string location = out.substr(head.size(), out.size() - head.size() - tail.size());
    const auto open = location.find('(');
    if (open == std::string::npos || location.find('/') != std::string::npos ||
        location.find('\n') != std::string::npos)
        return ::testing::AssertionFailure() << "bad location in: " << out;
    return ::testing::AssertionSuccess();
}

// The case tables below build their inputs from these two strings while static objects are
// initialized. Within one source file that runs from top to bottom, so the strings must stay above
// the tables.
const std::string kml = "<kml><Document>";
const std::string kmlEnd = "</Document></kml>";

struct ListingCase {
    const char* name;
    std::string input;
    std::string expected;
};

// Each expected line is a tab, the name's text and CR LF. A line feed inside a name also gains a
// carriage return, and one already in the file is kept, hence the two in a row in the CR LF case.
// All names of a folder come before those of the folders inside it, even when a nested folder
// stands between two of them.
const ListingCase kListingCases[] = {
    {"entity", kml + "<Folder><name>A &amp; B</name></Folder>" + kmlEnd, "\tA & B\r\n"},
    {"spaces kept", kml + "<Folder><name> two  words </name></Folder>" + kmlEnd,
     "\t two  words \r\n"},
    {"line feed inside a name", kml + "<Folder><name>a\nb</name></Folder>" + kmlEnd,
     "\ta\r\nb\r\n"},
    {"cr lf file",
     "<kml>\r\n<Document>\r\n<Folder><name>a\r\nb</name></Folder>\r\n</Document></kml>",
     "\ta\r\r\nb\r\n"},
    {"unknown named reference", kml + "<Folder><name>&ouml;&#246;</name></Folder>" + kmlEnd,
     "\t?\xC3\xB6\r\n"},
    {"nested markup and cdata",
     kml + "<Folder><name>x<b>y</b>z</name><name><![CDATA[a<b]]></name></Folder>" + kmlEnd,
     "\txyz\r\n\ta<b\r\n"},
    {"names holding folders",
     kml + "<Folder><name>a<Folder><name>b</name></Folder>c</name><name>d</name></Folder>" + kmlEnd,
     "\tabc\r\n\td\r\n\tb\r\n"},
    {"empty names", kml + "<Folder><name/><name></name></Folder>" + kmlEnd, "\t\r\n\t\r\n"},
    {"case matters", kml + "<Folder><Name>no</Name><NAME>no</NAME></Folder>" + kmlEnd, ""},
    {"nested folders outer first",
     kml +
         "<Folder><name>outer</name><Folder><name>inner</name></Folder><name>outer2</name>"
         "</Folder><Folder><name>next</name></Folder>" +
         kmlEnd,
     "\touter\r\n\touter2\r\n\tinner\r\n\tnext\r\n"},
    {"only direct children",
     kml + "<Folder><Placemark><name>no</name></Placemark><x><name>no</name></x></Folder>" + kmlEnd,
     ""},
    {"root folder listed", "<Folder><name>root</name><Document/></Folder>", "\troot\r\n"},
    {"prolog, comments and doctype",
     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- c -->\n<!DOCTYPE kml>\n" + kml +
         "<!-- inside --><Folder><name>n</name></Folder>" + kmlEnd + "<!-- after -->",
     "\tn\r\n"},
    {"byte order mark", "\xEF\xBB\xBF" + kml + "<Folder><name>n</name></Folder>" + kmlEnd,
     "\tn\r\n"},
    {"no folders", kml + "<Placemark><name>p</name></Placemark>" + kmlEnd, ""},
    {"non-ascii name",
     kml + "<Folder><name>Z\xC3\xBCrich \xE2\x80\x93 caf&#xE9;</name></Folder>" + kmlEnd,
     "\tZ\xC3\xBCrich \xE2\x80\x93 caf\xC3\xA9\r\n"},
};

// googletest finds this function through the type's namespace and prints the case by its name in
// failure messages.
void PrintTo(const ListingCase& c, std::ostream* os) {
    *os << c.name;
}

class Listing : public ::testing::TestWithParam<ListingCase> {};

TEST_P(Listing, PrintsEachFolderNameAsTabTextCrLf) {
    const ToolRun run = runOn(GetParam().input);
    // The tool writes its error reports to standard output, so on a wrong status the output
    // usually tells the reason.
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, GetParam().expected);
}

// The generator names each test after its case. googletest needs these names to be unique within
// the suite, so two cases can't share one.
INSTANTIATE_TEST_SUITE_P(Cases, Listing, ::testing::ValuesIn(kListingCases),
                         quill::dom::testing::CaseName());

struct FailureCase {
    const char* name;
    std::string input;
    const char* type;
    std::string message;
    // A place in quill's source follows the type; the UTF-8 check names none, since its fault
    // is the input's alone (its place is in the message).
    bool located = true;
};

// Positions can be checked by counting. The byte after <a> has index 3, and the cut sequence after
// <a></a> has index 7. The mismatched tag is reported at 21, the count of characters through the
// end of </kml>, which is 5 + 10 + 6. The entity message stops at D because the text ends there,
// before the name's closing tag.
const FailureCase kFailureCases[] = {
    {"invalid byte", "<a>\xFF</a>", "quill.dom.UtfError", "Invalid UTF-8 sequence (at index 3)",
     false},
    {"truncated sequence", "<a></a>\xC3", "quill.dom.UtfError",
     "Attempted to decode past the end of a string (at index 7)", false},
    {"overlong", "<a>\xC0\x80</a>", "quill.dom.UtfError", "Invalid UTF-8 sequence (at index 3)",
     false},
    {"surrogate", "<a>\xED\xA0\x80</a>", "quill.dom.UtfError",
     "Invalid UTF-8 sequence (at index 3)", false},
    {"empty file", "", "quill.dom.MarkupError",
     "Gone over the input (is there no root element?), chain: []"},
    {"unterminated entity", kml + "<Folder><name>R&D</name></Folder>" + kmlEnd, "quill.dom.Error",
     "unterminated entity at &D"},
    {"mismatched tag", "<kml><Document></kml>", "quill.dom.MarkupError",
     "char 21 (line 1): mismatched tag: </kml> != <Document> (opened on line 1)"},
    {"unquoted attribute", "<kml a=1/>", "quill.dom.MarkupError",
     "char 7 (line 1): Attributes must be quoted"},
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class Failure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(Failure, ReportsTypeAndMessageAndExitsWithOne) {
    const ToolRun run = runOn(GetParam().input);
    EXPECT_EQ(run.status, 1);
    // Without a location the whole report is known in advance, so it is compared exactly.
    if (GetParam().located)
        EXPECT_TRUE(isReport(run.out, GetParam().type, GetParam().message));
    else
        EXPECT_EQ(run.out, std::string(GetParam().type) + ": " + GetParam().message + "\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, Failure, ::testing::ValuesIn(kFailureCases),
                         quill::dom::testing::CaseName());

TEST(Driver, NoDocumentElementNamesTheDriversLine) {
    const ToolRun run = runOn("<kml><Folder><name>x</name></Folder></kml>");
    EXPECT_EQ(run.status, 1);
    // This comparison includes the file name and line, unlike isReport, so moving the reporting
    // line in main.cpp means changing the number here.
    EXPECT_EQ(run.out, "quill.dom.ElementNotFoundException@main.cpp(12): Element of type "
                       "'Element' matching {Document} not found.\n");
}

// A KMZ archive is listed from its KML document, or refused with the member to extract.
TEST(Driver, KmzArchives) {
    using quill::dom::testing::zipArchive;
    const std::string inner = kml + "<Folder><name>Zipped</name></Folder>" + kmlEnd;
    // The picture comes first in the archive, so a tool that simply took the first member would
    // fail.
    const std::string archive =
        zipArchive({{"files/pin.png", "PNG", 0, "PNG"}, {"doc.kml", inner, 0, inner}});
    TempFile file(archive);
    const ToolRun run = runTool({file.path()});
    // The build setting decides which behaviour is expected: the listing, or a refusal that names
    // both the archive and the member to extract.
    if (QUILL_READS_KMZ) {
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(run.out, "\tZipped\r\n");
    } else {
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(isReport(run.out, "quill.dom.FileError",
                             file.path() +
                                 ": a KMZ (ZIP) archive, not KML text: extract its member doc.kml "
                                 "and read that file (this build of quill reads no archives)"));
    }
    // Only a part of the message is looked for. The status and this wording are expected whether
    // or not the build reads archives.
    const ToolRun empty = runOn(zipArchive({{"pin.png", "PNG", 0, "PNG"}}));
    EXPECT_EQ(empty.status, 1);
    EXPECT_NE(empty.out.find("a ZIP archive without a .kml member, so not a KMZ file"),
              std::string::npos)
        << empty.out;
}

// The man page's example reports and listing are what the tool writes; the source lines in the
// reports may differ between releases, as the page says, so they are compared as "(N)".
TEST(ManPage, ExamplesAreWhatTheToolWrites) {
    // A missing page reads as empty text. The count of reports then differs from the count of
    // inputs, so the test fails and doesn't pass with nothing compared.
    std::istringstream page(readBytes(fs::path(QUILL_DOCS) / "kmlfolders.1"));
    // Text lines between .RS and .RE that begin with a report, joined as roff fills them, and
    // the lines of the .EX block after its command.
    std::vector<std::string> reports;
    std::vector<std::string> listing;
    std::string line;
    bool inBlock = false;
    bool inReport = false; // a block that began with a report
    bool inExample = false;
    while (std::getline(page, line)) {
        if (line == ".RS" || line == ".RE") {
            inBlock = line == ".RS";
            // A report can't run past its block, so text in a later block is not joined to it.
            inReport = false;
            continue;
        }
        if (line == ".EX" || line == ".EE") {
            inExample = line == ".EX";
            continue;
        }
        // A line with this beginning starts a new report even inside a block that already holds
        // one. Other text lines continue the latest report, joined by one space, and lines that
        // start with a dot are roff requests and are left out.
        if (inBlock && line.starts_with("quill.dom.")) {
            reports.push_back(line);
            inReport = true;
        } else if (inReport && !line.starts_with(".")) {
            reports.back() += " " + line;
        }
        if (inExample && !line.starts_with("$ "))
            listing.push_back(line);
    }
    // Only the first parenthesis, up to the first closing one followed by a colon and a space, is
    // replaced, so positions later in a message are still compared. A UTF-8 report without a
    // source place ends in "(at index 3)" with no colon after it, so it stays unchanged.
    const auto sourceLineMasked = [](std::string report) {
        const std::size_t open = report.find('(');
        const std::size_t close = report.find("): ");
        if (open != std::string::npos && close != std::string::npos && open < close)
            report.replace(open + 1, close - open - 1, "N");
        return report;
    };
    // The inputs stand in the order of the page's reports, one for each. Adding an example report
    // to the page needs its input added here.
    const std::string inputs[] = {"<a><b></a>", "<a>\xFF</a>"};
    ASSERT_EQ(reports.size(), std::size(inputs));
    for (std::size_t i = 0; i < reports.size(); ++i) {
        std::string out = runOn(inputs[i]).out;
        ASSERT_FALSE(out.empty());
        out.pop_back(); // the line feed
        EXPECT_EQ(sourceLineMasked(out), sourceLineMasked(reports[i]));
    }
    // The listing as `cat -A` shows it.
    const std::string places = "<kml><Document><Folder><name>Alps</name></Folder>"
                               "<Folder><name>Pyrenees</name></Folder></Document></kml>";
    std::string shown;
    // Each name comes out as ^I, the name, ^M and $, so the two folders give "^IAlps^M$" and
    // "^IPyrenees^M$" on lines of their own.
    for (char c : runOn(places).out)
        shown += c == '\t'   ? std::string("^I")
                 : c == '\r' ? std::string("^M")
                 : c == '\n' ? std::string("$\n")
                             : std::string(1, c);
    std::string expected;
    for (const std::string& l : listing)
        expected += l + "\n";
    EXPECT_EQ(shown, expected);
}

TEST(Driver, NoArgumentIsAUsageFailure) {
    const ToolRun run = runTool({});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(isReport(run.out, "quill.dom.Error", "usage: kmlfolders PATH"));
}

// A file failure's report: the path, ": " and the system's reason, which is `posixReason` on
// POSIX systems; Windows words its reasons itself, so there only some reason must follow.
::testing::AssertionResult isFileReport(const std::string& out, const std::string& path,
                                        const std::string& posixReason) {
#if defined(_WIN32)
    (void)posixReason;
    const std::string marker = "): " + path + ": ";
    // The reason must have at least one character before the line feed, which is what the 2 in the
    // size test stands for, and must not end in a carriage return.
    const auto at = out.find(marker);
    if (out.rfind("quill.dom.FileError@", 0) != 0 || at == std::string::npos ||
        out.size() < at + marker.size() + 2 || out.back() != '\n' || out[out.size() - 2] == '\r')
        return ::testing::AssertionFailure() << "report was: " << out;
    return ::testing::AssertionSuccess();
#else
    return isReport(out, "quill.dom.FileError", path + ": " + posixReason);
#endif
}

TEST(Driver, MissingFileNamesThePathAndTheSystemsReason) {
    const ToolRun run = runTool({"/nonexistent/missing.kml"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(isFileReport(run.out, "/nonexistent/missing.kml", "No such file or directory"));
}

#if !defined(_WIN32)
// Control characters in the path are escaped: a line feed in it must not fake a second line.
TEST(Driver, ControlCharactersInThePathStayOnTheReportLine) {
    // The line feed, the tab and the DEL byte must each appear as a backslash, x and two
    // upper-case hexadecimal digits.
    const ToolRun run = runTool({"/nonexistent/a\nquill.dom.Error: b\tc\x7F.kml"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(isFileReport(run.out, "/nonexistent/a\\x0Aquill.dom.Error: b\\x09c\\x7F.kml",
                             "No such file or directory"));
}

#if defined(__SANITIZE_ADDRESS__)
#define QUILL_E2E_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// This test is nested and not joined to the line above with &&, because a preprocessor without
// __has_feature could not parse the call even where the first half is false.
#define QUILL_E2E_UNDER_ASAN 1
#endif
#endif

// Out of memory, the report still names the input.
TEST(Driver, RunningOutOfMemoryNamesTheFile) {
#if defined(QUILL_E2E_UNDER_ASAN)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
#else
    // Each folder takes 31 bytes, so the file is about 9.3 million bytes long. That is below the
    // limit of 40 MiB set for the run, so memory has to run out through what the tool needs beyond
    // the bytes of the file.
    std::string text = kml;
    for (int i = 0; i < 300000; ++i)
        text += "<Folder><name>x</name></Folder>";
    TempFile file(text + kmlEnd);
    const ToolRun run = runTool({file.path()}, nullptr, rlim_t(40) << 20);
    EXPECT_EQ(run.status, 1);
    const std::string head = "std.bad_alloc: " + file.path() + ": ";
    EXPECT_EQ(run.out.rfind(head, 0), 0u) << run.out;
    // The first line feed must also be the last character, which makes the report exactly one
    // line.
    EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << run.out;
#endif
}
#endif

TEST(Driver, DirectoryCannotBeRead) {
    const std::string directory = fs::temp_directory_path().string();
    const ToolRun run = runTool({directory});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(isFileReport(run.out, directory, "Is a directory"));
}

TEST(Driver, ExtraArgumentsAreIgnored) {
    TempFile file(kml + "<Folder><name>n</name></Folder>" + kmlEnd);
    // An argument that looks like an option is ignored like any other.
    const ToolRun run = runTool({file.path(), "extra", "--x"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "\tn\r\n");
}

#if !defined(_WIN32)
TEST(Driver, FailedWriteEndsWithStatusOne) {
    // This device can be opened for writing, but every write to it fails for lack of space. The
    // tool must notice that and not exit with 0.
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    TempFile file(kml + "<Folder><name>n</name></Folder>" + kmlEnd);
    const ToolRun run = runTool({file.path()}, "/dev/full");
    EXPECT_EQ(run.status, 1);
}

TEST(Driver, ReaderThatClosesThePipeEarlyGivesStatusOne) {
    // The reading end is closed before the tool starts, as a reader that has gone before the
    // tool writes (`kmlfolders f.kml | head -0`). The tool starts with the default SIGPIPE
    // action, so only its own handling can save it.
    TempFile file(kml + "<Folder><name>n</name></Folder>" + kmlEnd);
    // runTool keeps its reading end open until the tool is done, so this test sets up its own
    // pipe. The reading end is closed before the fork, and the child therefore has no copy that
    // would let the write succeed.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    ::close(pipeFds[0]);
    const pid_t pid = ::fork();
    // An ignored signal stays ignored across exec, so the default action is restored here in case
    // the test process was started with SIGPIPE ignored.
    if (pid == 0) {
        ::signal(SIGPIPE, SIG_DFL);
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::close(pipeFds[1]);
        ::execl(KMLFOLDERS_PATH, KMLFOLDERS_PATH, file.path().c_str(), nullptr);
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The signal is checked first for a clear message. The exit status below has a meaning only
    // for a process that exited by itself.
    EXPECT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST(Driver, ReadsWhatCannotBeMappedToItsEnd) {
    // A pipe has no size: the input is read until the writer closes it.
    char dir[] = "/tmp/kmlfolders-fifo-XXXXXX";
    // mkfifo refuses a name that exists, so the pipe is made inside a fresh directory.
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string fifo = std::string(dir) + "/in.kml";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string text = kml + "<Folder><name>piped</name></Folder>";
    // The spaces lie between the folder and the closing tags, so they don't change the listing. A
    // reader that stopped early would miss the closing tags.
    text += std::string(200000, ' '); // more than one read's worth
    text += kmlEnd;
    // Opening a named pipe for writing waits until a reader opens it, so the writer has to be a
    // process of its own. It leaves through _exit and so doesn't run the test program's exit
    // handlers a second time.
    const pid_t writer = ::fork();
    if (writer == 0) {
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        std::size_t done = 0;
        while (fd >= 0 && done < text.size()) {
            const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    const ToolRun run = runTool({fifo});
    ::waitpid(writer, nullptr, 0);
    std::remove(fifo.c_str());
    ::rmdir(dir);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "\tpiped\r\n");
}

#endif

TEST(Driver, DeeplyNestedFileLists) {
    // Code that recursed once per level would need 200,000 nested calls here and could exhaust the
    // stack. Only the innermost folder has a name, so the listing is a single line.
    constexpr int depth = 200'000;
    std::string text = kml;
    for (int i = 0; i < depth; ++i)
        text += "<Folder>";
    text += "<name>deep</name>";
    for (int i = 0; i < depth; ++i)
        text += "</Folder>";
    text += kmlEnd;
    const ToolRun run = runOn(text);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "\tdeep\r\n");
}

TEST(Driver, BundledSampleListsItsFolders) {
    const ToolRun run = runTool({QUILL_EXAMPLES "/sample.kml"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, readBytes(fs::path(QUILL_TEST_DATA) / "sample.expected"));
}

// Each shared KML sample against the listing or report reviewed by hand under tests/data/.
TEST(SharedSamples, MatchReviewedOutput) {
    // Samples that are absent skip the test, while a folder that is present but holds no .kml file
    // fails it at the count below.
    const std::optional<fs::path> samples = quill::dom::testing::sharedDataFolder("kml");
    if (!samples)
        GTEST_SKIP() << "no KML samples (see the notice above)";
    int checked = 0;
    for (const auto& entry : fs::directory_iterator(*samples)) {
        if (entry.path().extension() != ".kml")
            continue;
        // A sample a.kml is compared with kml/a.expected under the test data. A new sample without
        // that file stops the test here.
        const fs::path expected =
            fs::path(QUILL_TEST_DATA) / "kml" / (entry.path().stem().string() + ".expected");
        SCOPED_TRACE(entry.path().filename().string());
        ASSERT_TRUE(fs::exists(expected)) << "no reviewed output " << expected;
        const ToolRun run = runTool({entry.path().string()});
        const std::string want = readBytes(expected);
        // Reports hold source lines of the library, which change; the reviewed file holds the
        // type and message and a status line.
        const auto firstLine = want.find('\n');
        // A reviewed failure has "status 1" on its first line and then the type, a space and the
        // message. The split is at the first space, since types contain none and messages may
        // contain many.
        if (want.rfind("status 1\n", 0) == 0) {
            EXPECT_EQ(run.status, 1);
            const std::string report = want.substr(firstLine + 1);
            const auto at = report.find(' ');
            ASSERT_NE(at, std::string::npos);
            std::string message = report.substr(at + 1);
            // isReport adds the line feed itself, so the one that ends the reviewed file is
            // dropped.
            if (!message.empty() && message.back() == '\n')
                message.pop_back();
            EXPECT_TRUE(isReport(run.out, report.substr(0, at), message));
        } else {
            EXPECT_EQ(run.status, 0) << run.out;
            EXPECT_EQ(run.out, want);
        }
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

} // namespace
