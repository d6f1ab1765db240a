// SPDX-License-Identifier: MIT
// Writes a log of about the size asked for (in MiB) in the shapes the library writes, with
// time stamps and thread markers: nested trace lines, messages of one, two and several lines,
// a dump now and then, a library notice. The measurement of kovlog read and grep runs on it.
// With "deep": scopes nested 5000 deep around one-line messages, for kovlog tree and html.
//
//   kovlog_bench_log FILE MEBIBYTES [deep]
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A time stamp one millisecond after the one before.
std::string Stamp(long n)
{
    char text[40];
    const long ms = n % 1000;
    const long s = n / 1000;
    std::snprintf(text, sizeof text, "[2026-12-22 %02ld:%02ld:%02ld.%03ld] ", 7 + s / 3600 % 17,
                  s / 60 % 60, s % 60, ms);
    return text;
}

void Round(std::string& out, long n)
{
    const std::string head = Stamp(n) + "[T" + std::to_string(1 + n % 3) + "] ";
    const std::string shape = std::to_string(n);
    out += "KOV-D-Gui " + head + "Gui::GuiMain::Shape::Draw\n          Enter Shape::Draw\n";
    out += "KOV-I-Gui " + head + "gui/draw.cpp(12)\n           Gui::GuiMain::Shape::Draw\n" +
           "          drawing shape " + shape + " at scale 3\n";
    out += "KOV-D-Geo " + head + "Geo::GeoMesh::Geo::Shape::Area\n           Enter Geo::Shape::Area\n";
    out += "KOV-T-Geo " + head + "geo/area.cpp(20)\n           Geo::GeoMesh::Geo::Shape::Area\n" +
           "          area of shape " + shape + " took 3 ms\n          vertices 1200, faces 400\n";
    if (n % 50 == 0)
        out += "KOV-E-Geo " + head + "geo/area.cpp(31)\n           Geo::GeoMesh::Geo::Shape::Area\n" +
               "          no area for shape " + shape + "\n";
    out += "KOV-D-Geo " + head + "Geo::GeoMesh::Geo::Shape::Area\n           Leave Geo::Shape::Area\n";
    if (n % 100 == 0) {
        out += "KOV-T-Gui " + head + "gui/dump.cpp(8)\n           Gui::GuiMain::Shape::Draw\n" +
               "          dump of 32 bytes\n          Memory: 0x0804A000 - 0x0804A020 (32 bytes)\n" +
               "          " + std::string(69, '-') + "\n";
        for (int line = 0; line < 2; ++line)
            out += "          A0" + std::to_string(line) +
                   "0 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F ................\n";
        out += "          " + std::string(69, '-') + "\n";
    }
    if (n % 1000 == 0)
        out += "KOV-D-Sys " + head + "KOVSystem/KOVSysLogging.m/src/KOVSysLogParse.cpp(290)\n" +
               "           Sys::KOVSysLogging::::\n          Logmsg settings(app):\n" +
               "          Unknown key \"bogus = 1\" - ignored.\n";
    out += "KOV-W-Gui " + head + "gui/draw.cpp(40)\n           Gui::GuiMain::Shape::Draw\n" +
           "          shape " + shape + " is slow\n";
    out += "KOV-D-Gui " + head + "Gui::GuiMain::Shape::Draw\n          Leave Shape::Draw\n";
}

const int kDeep = 5000;

// The Enter or Leave line of the scope at depth, its depth in blanks as the library writes it.
void TraceLine(std::string& out, const char* word, int depth)
{
    out += "KOV-D-Gui " + std::string(static_cast<std::size_t>(depth), ' ') + word + " Step::Level" +
           std::to_string(depth) + "\n";
}

// The messages of round n: the Enter lines first, the Leave lines after the last message.
void DeepRound(std::string& out, long n, bool last)
{
    for (int depth = 0; n == 0 && depth < kDeep; ++depth)
        TraceLine(out, "Enter", depth);
    out += "KOV-I-Gui message " + std::to_string(n) + "\n";
    for (int depth = kDeep; last && depth-- > 0;)
        TraceLine(out, "Leave", depth);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && !(argc == 4 && std::string(argv[3]) == "deep"))
        return 2;
    const bool deep = argc == 4;
    std::FILE* file = std::fopen(argv[1], "wb");
    if (!file)
        return 3;
    const double target = std::atof(argv[2]) * 1024 * 1024;
    double written = 0;
    std::string block;
    // The deep log ends after its Leave lines, which follow the round that reaches the size.
    for (long n = 0; deep || written < target; ++n) {
        const bool last = written + static_cast<double>(block.size()) >= target;
        if (deep)
            DeepRound(block, n, last);
        else
            Round(block, n);
        if (deep && last)
            break;
        if (block.size() > (1u << 20)) {
            written += static_cast<double>(std::fwrite(block.data(), 1, block.size(), file));
            block.clear();
        }
    }
    std::fwrite(block.data(), 1, block.size(), file);
    return std::fclose(file) == 0 ? 0 : 3;
}
