// SPDX-License-Identifier: MIT
// Loads the library and runs nested scopes between two lines of its own on standard output.
#include "KOVSysLog.h"

#include <cstdio>

namespace {

void Line(const char* text)
{
    std::fputs(text, stdout);
    std::fflush(stdout);
}

void Draw()
{
    KOVSysLocalLog scope("Gui", "GuiMain", "void Shape::Draw(int)");
    KOVSysLocalLog inner("Gui", "GuiMain", "Shape", "Fill");
}

}  // namespace

int main()
{
    Line("main begins\n");
    {
        KOVSysLocalLog outer("Gui", "GuiMain", "App", "Run");
        Draw();
        KOVSysLocalLog module("Zep", "KOVZepSyslogTest");
    }
    Line("main ends\n");
    return 0;
}
