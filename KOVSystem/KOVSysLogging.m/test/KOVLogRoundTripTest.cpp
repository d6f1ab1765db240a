// SPDX-License-Identifier: MIT
// A program writes every kind of message under several settings; kovlog read gives back every
// field of every message it wrote.
#include "KOVSysLogTestFixture.h"

#include <sstream>

namespace {

// Message and Trace fill this by position, so a field added or moved here must change in both.
// m_sText is already escaped when Expected pastes it into the line.
struct Written {
    const char* m_pType;
    const char* m_aNames[4];  // framework null: no context
    const char* m_pFile;      // null: no location
    int m_nLine;              // -1: any line (the library's own source)
    std::string m_sText;      // the text as JSON has it (kAny: any characters)
    int m_nDepth;             // -1: not a trace line
    int m_nThread;
};

// Stands for any run of characters in an expected line.
const char kAny = '\x01';

// Whether text is pattern with each kAny replaced by some run of characters; iterative, as
// lines run to 40000 characters.
bool Fits(const std::string& pattern, const std::string& text)
{
    // Backs up only to the newest kAny. With the pattern a, kAny, c and the text abcc, the run
    // starts empty, grows over b, and c matches; one character is left, so the run grows over bc
    // and the match succeeds.
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star = std::string::npos;
    std::size_t resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == kAny) {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string::npos) {
            // Lengthens the newest run by one character and tries the rest of the pattern again.
            // Earlier runs need no second try, since the newest one can take up whatever they
            // would have.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == kAny)
        ++p;
    return p == pattern.size();
}

// The JSON string of a text, as kovlog writes it for these (ASCII) texts.
std::string Json(const std::string& text)
{
    std::string out;
    for (char c : text) {
        // The character itself follows this backslash in the else below. A newline instead becomes
        // the two characters backslash and n, which Expected counts to find the lines.
        if (c == '"' || c == '\\')
            out += '\\';
        if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

const char* const kDraw[4] = {"Gui", "GuiMain", "Shape", "Draw"};
// The function name holds a :: of its own: the Enter text reads Geo::Shape::Area, yet class must
// come back as Geo and function as Shape::Area.
const char* const kArea[4] = {"Geo", "GeoMesh", "Geo", "Shape::Area"};
const char* const kModule[4] = {"Gui", "GuiMain", "", ""};
const char* const kSys[4] = {"Sys", "KOVSysLogging", "", ""};
// The quote in the module name must come back escaped, so names need Json in Expected just as
// texts do.
const char* const kQuote[4] = {"Gui", "\"GuiMain", "Shape", "Quote"};
const char* const kJob[4] = {"Gui", "GuiJob", "Job", "Run"};
const char* const kNone[4] = {nullptr, nullptr, nullptr, nullptr};

Written Message(const char* type, const char* const (&names)[4], const char* file, int line,
                const std::string& text, int thread = 1)
{
    return Written{type,  {names[0], names[1], names[2], names[3]}, file, line, Json(text), -1,
                   thread};
}

Written Trace(const char* type, const char* const (&names)[4], const std::string& text, int depth,
              int thread = 1)
{
    return Written{type,  {names[0], names[1], names[2], names[3]}, nullptr, 0, Json(text), depth,
                   thread};
}

// What kovtest_every_kind writes, in order.
std::vector<Written> EveryKind()
{
    // Ten runs of 4000 letters, a to j, make 40000 characters, which is past the 32000 cut, so
    // kovlog must join two lines of the file into one text.
    std::string huge;
    for (int i = 0; i < 10; ++i)
        huge += std::string(4000, static_cast<char>('a' + i));
    // Starts with an empty text and gets its own below, already escaped; passing that through
    // Message would double the backslashes of its line breaks.
    Written dump = Message("timing", kDraw, "gui/dump.cpp", 8, "");
    const std::string any(1, kAny);
    // Twenty bytes make a row of 16 and a row of 4, whose 12 absent bytes leave 12 * 3 = 36
    // blanks. The addresses change from run to run, hence kAny.
    dump.m_sText = "dump of 20 bytes\\nMemory: 0x" + any + " - 0x" + any + " (20 bytes)\\n" +
                   std::string(69, '-') + "\\n" + any +
                   " 00 01 41 42 C8 FF 20 7E 7F 1F 00 00 00 00 00 00 ..AB.. ~........\\n" + any +
                   " 00 00 00 00" + std::string(36, ' ') + " ....\\n" + std::string(69, '-');
    // The test pairs output with this list by index, so the order counts. Enter and Leave of a
    // scope share a depth, and each thread has its own depth: Job::Run is at 0 on thread 2 while
    // Shape::Quote is open on thread 1.
    return {
        Trace("module", kSys, "Module loaded: Sys KOVSysLogging", 0),
        Trace("module", kModule, "Module loaded: Gui GuiMain", 0),
        Trace("enter", kDraw, "Enter Shape::Draw", 0),
        Message("info", kDraw, "gui/draw.cpp", 12, "scale 3\nsecond line\n  indented third"),
        Trace("enter", kArea, "Enter Geo::Shape::Area", 1),
        Message("error", kArea, "geo/area.cpp", 20, "no area for shape 7"),
        Trace("leave", kArea, "Leave Geo::Shape::Area", 1),
        Message("warning", kDraw, "gui/draw.cpp", 30, "warn 5 of 2.500000\nnext line"),
        Message("usererror", kDraw, "gui/user.cpp", 1, "disk full"),
        Message("userwarning", kDraw, "gui/user.cpp", 2, "disk nearly full"),
        Message("userinfo", kDraw, "gui/user.cpp", 3, "saved"),
        Message("info", kDraw, "gui/long.cpp", 4, std::string(200, 'w')),
        Message("info", kDraw, "gui/long.cpp", 5, huge),
        Message("info", kDraw, "gui/nls.cpp", 6, "Gui - E042 - code 7"),
        Message("info", kDraw, "gui/query.cpp", 7, "QueryInterface(IShape): S_OK, no error"),
        dump,
        Message("missing", kDraw, "gui/draw.cpp", 40, "Shape::Zoom"),
        Trace("leave", kDraw, "Leave Shape::Draw", 0),
        Message("info", kNone, "plain.cpp", 11, "no context"),
        Message("warning", kNone, nullptr, 0, "no context, no location"),
        Message("notice", kSys, "KOVSystem/KOVSysLogging.m/src/KOVSysLogParse.cpp", -1,
                "Logmsg settings(helper):\nUnknown key \"bogus = 1\" - ignored."),
        Message("notice", kSys, nullptr, 0,
                "KOVSysLocalLog(Gui:\"GuiMain:Shape:Quote): quotes not supported - please "
                "remove them"),
        Trace("enter", kQuote, "Enter Shape::Quote", 0),
        Trace("enter", kJob, "Enter Job::Run", 0, 2),
        Message("timing", kJob, "gui/job.cpp", 9, "job took 3 ms", 2),
        Trace("leave", kJob, "Leave Job::Run", 0, 2),
        Trace("leave", kQuote, "Leave Shape::Quote", 0),
        Trace("module", kModule, "Leave ::", 0),
        Trace("module", kSys, "Leave ::", 0),
    };
}

// The flags tell Expected what m_pSettings does to the output. Nothing derives one from the other,
// so they must be changed together.
struct Variant {
    const char* m_pSettings;
    bool m_bShowLoc;
    bool m_bMarkers;  // threadid and timestamp
    bool m_bOdt;
};

char Letter(const std::string& type)
{
    if (type == "module")
        return 'M';
    // Index 4 is the letter after user, so userwarning gives a small w where warning gives a
    // capital W.
    if (type == "usererror" || type == "userwarning" || type == "userinfo")
        return type[4];
    if (type == "error" || type == "warning" || type == "info" || type == "timing")
        return static_cast<char>(type[0] - 'a' + 'A');
    return 'D';
}

std::string Tag(const Written& w)
{
    std::string tag = std::string("KOV-") + Letter(w.m_pType);
    if (w.m_aNames[0])
        tag += "-" + std::string(w.m_aNames[0]).substr(0, 3);
    return tag;
}

// The JSON line kovlog read gives for a message, kAny for what changes from run to run.
std::string Expected(const Written& w, const Variant& v, int logLine, int& lines)
{
    // A missing message shows its context and location even under showloc = 0.
    const bool missing = std::string(w.m_pType) == "missing";
    const bool names = w.m_aNames[0] && (v.m_bShowLoc || missing);
    const bool located = w.m_pFile && (v.m_bShowLoc || missing);
    std::string json = "{\"log\":\"every.log\",\"log_line\":" + std::to_string(logLine) +
                       ",\"type\":\"" + w.m_pType + "\",\"tag\":\"" + Tag(w) + "\"";
    if (v.m_bMarkers) {
        json += ",\"thread\":" + std::to_string(w.m_nThread) + ",\"time\":\"";
        json += v.m_bOdt ? std::string("yyyy-mm-dd hh:mm:ss.mmm") : std::string(1, kAny);
        json += "\"";
    }
    if (names)
        json += ",\"framework\":\"" + Json(w.m_aNames[0]) + "\",\"module\":\"" +
                Json(w.m_aNames[1]) + "\",\"class\":\"" + Json(w.m_aNames[2]) +
                "\",\"function\":\"" + Json(w.m_aNames[3]) + "\"";
    // Under odtsyslog the file field is a fixed text and there is no line field, but the location
    // still takes a line in the log and is counted below.
    if (located && v.m_bOdt)
        json += ",\"file\":\"<file>\"";
    else if (located)
        json += ",\"file\":\"" + std::string(w.m_pFile) +
                "\",\"line\":" + (w.m_nLine < 0 ? std::string(1, kAny) : std::to_string(w.m_nLine));
    if (w.m_nDepth >= 0)
        json += ",\"depth\":" + std::to_string(w.m_nDepth);
    json += ",\"text\":\"" + w.m_sText + "\"}";
    // Lines in the file: the location and the context line each have one, the text's lines
    // follow (the 40000-character text takes two: the file's lines are cut at 32000).
    std::size_t breaks = 0;
    // Searches the escaped text, where a line break is two characters, so the search moves on by 2
    // after each one.
    for (std::size_t at = w.m_sText.find("\\n"); at != std::string::npos;
         at = w.m_sText.find("\\n", at + 2))
        ++breaks;
    // The scale message has two breaks, so it takes 2 + 1 + 1 + 1 = 5 lines with showloc and 3
    // without. The 40000-character one takes 0 + 1 + 1 + 1 + 1 = 4 with showloc.
    lines = static_cast<int>(breaks) + 1 + (located ? 1 : 0) + (names ? 1 : 0) +
            (w.m_sText.size() > 32000 ? 1 : 0);
    return json;
}

}  // namespace

TEST(KOVLogRoundTrip, ReadGivesBackEveryFieldOfEveryKindOfMessage)
{
    const Variant variants[] = {
        {"", true, false, false},
        {"showloc = 0\n", false, false, false},
        {"threadid = 1\ntimestamp = 1\n", true, true, false},
        {"showloc = 0\nthreadid = 1\ntimestamp = 1\n", false, true, false},
        {"odtsyslog = 1\nthreadid = 1\ntimestamp = 1\n", true, true, true},
    };
    const std::vector<Written> written = EveryKind();
    const std::string log = KOVTest::TempPath("every.log");
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.m_pSettings);
        const std::string cfg = KOVTest::TempPath("every.cfg");
        // The variants share every.log and the expected line numbers restart at 1 for each, so the
        // log must not keep the messages of the variant before.
        KOVTest::WriteText(cfg, "quiet = 1\nenable = all\noutput = file\nlogfilemode = clear\n"
                                "file = " +
                                    log + "\nuserlogfile = " + KOVTest::TempPath("every_user.log") +
                                    "\n" + v.m_pSettings);
        const KOVTest::ChildResult helper = KOVTest::RunChild(
            KOVTest::ProgramPath("kovtest_every_kind"), {}, {KOVTest::Set("KOVLOGCFG", cfg)});
        ASSERT_EQ(helper.m_nExit, 0);
        // Runs in the temporary directory with a bare file name, so that the log field is
        // every.log and not a path that differs between machines.
        const KOVTest::ChildResult read = KOVTest::RunChild(
            KOVTest::ProgramPath("kovlog"), {"read", "every.log"}, {}, KOVTest::TempDir());
        EXPECT_EQ(read.m_sErr, "");
        EXPECT_EQ(read.m_nExit, 0);
        std::istringstream out(read.m_sOut);
        int logLine = 1;
        std::size_t index = 0;
        for (std::string line; std::getline(out, line); ++index) {
            // Stops before written[index] is read past its end when more messages come back than
            // were written.
            ASSERT_LT(index, written.size()) << line.substr(0, 300);
            int lines = 0;
            const std::string expected = Expected(written[index], v, logLine, lines);
            EXPECT_TRUE(Fits(expected, line))
                << "message " << index << "\n  read: " << line.substr(0, 400)
                << "\n  want: " << expected.substr(0, 400);
            // Moves on by the lines this message should fill, so a wrong count shows as a wrong
            // log_line in the next message.
            logLine += lines;
        }
        // Catches messages lost from the end, which the loop alone would not notice.
        EXPECT_EQ(index, written.size());
    }
}
