// SPDX-License-Identifier: MIT
// Loads the library with the settings its environment names, then carries out its arguments
// in order and prints what the static interface answers:
//   query         the enabled types and devices, the log-file name, the harness answer
//   parse=PATH    ParseCfgFile(PATH) and its result
//   default       ParseCfgFile(null) and its result
//   error         logs one error message
//   scope         builds and ends a scope context
//   remove=PATH   deletes a file
// With no arguments it does "query".
#include "KOVSysLog.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

void Print(const std::string& text)
{
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

void Query()
{
    std::string types;
    for (int type = 0; type < KOVSysLogConfig::eLast; ++type)
        types += KOVSysLogConfig::IsEnabled(static_cast<KOVSysLogConfig::eMessageType>(type)) ? '1'
                                                                                              : '0';
    std::string devices;
    for (int dev = 0; dev < KOVSysLogConfig::eLastDev; ++dev)
        devices += KOVSysLogConfig::IsOutEnabled(static_cast<KOVSysLogConfig::eOutDevice>(dev))
                       ? '1'
                       : '0';
    Print("types=" + types + "\ndevices=" + devices + "\nlogfile=" + KOVSysLogConfig::GetLogfile() +
          "\ntestobject=" + std::to_string(KOVSysLogConfig::IsTestObjectRun()) + "\n");
}

bool Starts(const char* arg, const char* word, const char** rest)
{
    const std::size_t length = std::strlen(word);
    if (std::strncmp(arg, word, length) != 0)
        return false;
    *rest = arg + length;
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        Query();
    for (int i = 1; i < argc; ++i) {
        const char* rest = nullptr;
        if (std::strcmp(argv[i], "query") == 0) {
            Query();
        } else if (Starts(argv[i], "parse=", &rest)) {
            const int result = KOVSysLogConfig::ParseCfgFile(rest);
            Print("parse=" + std::to_string(result) + "\n");
        } else if (std::strcmp(argv[i], "default") == 0) {
            const int result = KOVSysLogConfig::ParseCfgFile(nullptr);
            Print("default=" + std::to_string(result) + "\n");
        } else if (std::strcmp(argv[i], "error") == 0) {
            KOVSysLogMsg msg;
            msg.SetAt("query.cpp", 1).SetMessageType(KOVSysLogConfig::eError);
            msg.AddFandFlush("an error");
        } else if (std::strcmp(argv[i], "scope") == 0) {
            KOVSysLocalLog scope("App", "AppMain", "Query", "Scope");
        } else if (Starts(argv[i], "remove=", &rest)) {
            std::remove(rest);
        } else {
            Print(std::string("unknown argument ") + argv[i] + "\n");
            return 2;
        }
    }
    return 0;
}
