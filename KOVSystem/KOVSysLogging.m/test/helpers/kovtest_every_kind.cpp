// SPDX-License-Identifier: MIT
// Writes one message of every kind the library writes, with the settings its environment
// names: each type, notices, a missing-code report, a dump, stream adds, long and multi-line
// texts, contexts from names and from a signature, nested scopes, messages with and without
// context and location, and a message from a second thread.
#include "KOVSysLog.h"

#include <string>
#include <thread>

namespace {

typedef KOVSysLogConfig C;

void FromSecondThread()
{
    KOVSysLocalLog job("Gui", "GuiJob", "Job", "Run");
    KOVSysLogMsg msg("gui/job.cpp", 9, C::eTiming, job);
    msg.AddF("job took %d ms", 3);
}

void Nested()
{
    KOVSysLocalLog area("Geo", "GeoMesh", "double Geo::Shape::Area(int) const");
    KOVSysLogMsg msg("geo/area.cpp", 20, C::eError, area);
    msg.AddF("no area for %s", "shape 7");
}

void Streams(KOVSysLocalLog& context)
{
    KOVSysLogMsg msg("gui/draw.cpp", 30, C::eWarning, context);
    msg << "warn " << 5 << " of " << 2.5 << endl << "next line";
}

void UserMessages(KOVSysLocalLog& context)
{
    KOVSysLogMsg error("gui/user.cpp", 1, C::eUserError, context);
    error.AddF("disk full");
    KOVSysLogMsg warning("gui/user.cpp", 2, C::eUserWarning, context);
    warning.AddF("disk nearly full");
    KOVSysLogMsg info("gui/user.cpp", 3, C::eUserInfo, context);
    info.AddF("saved");
}

void LongTexts(KOVSysLocalLog& context)
{
    // Longer than a console line, and than a file line (cut at 32000 columns).
    KOVSysLogMsg wide("gui/long.cpp", 4, C::eInfo, context);
    wide.AddF("%s", std::string(200, 'w').c_str());
    wide.Flush();
    KOVSysLogMsg huge("gui/long.cpp", 5, C::eInfo, context);
    for (int i = 0; i < 10; ++i)
        huge.AddF("%s", std::string(4000, static_cast<char>('a' + i)).c_str());
}

void Extras(KOVSysLocalLog& context)
{
    KOVSysLogMsg nls("gui/nls.cpp", 6, C::eInfo, context);
    nls.AddFandFlushNLS("Gui", "E042", "code %d", 7);
    KOVSysLogMsg query("gui/query.cpp", 7, C::eInfo, context);
    query.LogQuery("IShape", 0);
    // Aligned, so that the dump's lines fall the same way in every run.
    alignas(16) static const unsigned char bytes[20] = {0,   1,   'A', 'B', 200,
                                                        255, ' ', '~', 127, 31};
    KOVSysLogMsg dump("gui/dump.cpp", 8, C::eTiming, context);
    dump.DumpF(bytes, sizeof bytes, "dump of %d bytes", static_cast<int>(sizeof bytes));
}

void WithoutContext()
{
    KOVSysLogMsg located;
    located.SetAt("plain.cpp", 11).SetMessageType(C::eInfo);
    located.AddFandFlush("no context");
    KOVSysLogMsg bare;
    bare.SetMessageType(C::eWarning);
    bare.AddFandFlush("no context, no location");
}

}  // namespace

int main()
{
    KOVSysLocalLog module("Gui", "GuiMain");
    {
        KOVSysLocalLog draw("Gui", "GuiMain", "Shape", "Draw");
        KOVSysLogMsg msg("gui/draw.cpp", 12, C::eInfo, draw);
        msg.AddF("scale %d\nsecond line\n  indented third", 3);
        msg.Flush();
        Nested();
        Streams(draw);
        UserMessages(draw);
        LongTexts(draw);
        Extras(draw);
        KOVSysLogMsg missing("gui/draw.cpp", 40, C::eMissing, draw);
        missing.AddF("Shape::Zoom");
    }
    WithoutContext();
    KOVSysLogConfig::ParseLine("helper", "bogus = 1");
    KOVSysLocalLog quoted("Gui", "\"GuiMain", "Shape", "Quote");
    std::thread second(FromSecondThread);
    second.join();
    return 0;
}
