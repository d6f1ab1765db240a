// SPDX-License-Identifier: MIT
// Writes a log for the report test: the number of rounds given, each a few nested scopes in
// two modules with messages of several types, while a second thread sends packets.
#include "KOVSysLog.h"

#include <cstdlib>
#include <thread>

namespace {

typedef KOVSysLogConfig C;

void Fill(int round)
{
    KOVSysLocalLog fill("Gui", "GuiMain", "void Shape::Fill(int)");
    KOVSysLogMsg msg("gui/fill.cpp", 17, round % 50 == 0 ? C::eError : C::eInfo, fill);
    msg.AddF(round % 50 == 0 ? "fill failed for shape %d" : "filled shape %d", round);
}

void Build(int round)
{
    KOVSysLocalLog build("Geo", "GeoMesh", "Mesh", "Build");
    KOVSysLogMsg msg("geo/mesh.cpp", 88, C::eTiming, build);
    msg.AddF("mesh %d built in %d ms\nvertices %d", round, round % 7, round * 3);
}

void Draw(int round)
{
    KOVSysLocalLog draw("Gui", "GuiMain", "Shape", "Draw");
    KOVSysLogMsg msg("gui/draw.cpp", 12, round % 20 == 0 ? C::eWarning : C::eInfo, draw);
    msg.AddF(round % 20 == 0 ? "shape %d is slow" : "drawing shape %d", round);
    msg.Flush();
    Fill(round);
    Build(round);
}

void Send(int rounds)
{
    KOVSysLocalLog send("Net", "NetIo", "Socket", "Send");
    for (int i = 0; i < rounds; ++i) {
        KOVSysLogMsg msg("net/socket.cpp", 40, C::eInfo, send);
        msg.AddF("sent packet %d", i);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 100;
    KOVSysLocalLog module("Gui", "GuiMain");
    std::thread sender(Send, rounds);
    for (int round = 1; round <= rounds; ++round)
        Draw(round);
    sender.join();
    return 0;
}
