// SPDX-License-Identifier: MIT
// A host that does not link the library: it loads a plugin that does, after start-up, and
// logs through it from its main thread and from a thread started afterwards. Exits 2 with
// the loader's error when the plugin (or the library) cannot be loaded.
#if defined(_WIN32)
#  include <windows.h>
#else
#  include <dlfcn.h>
#endif

#include <cstdio>
#include <thread>

typedef void (*LogFunction)(const char*);

static LogFunction LoadPlugin(const char* path)
{
#if defined(_WIN32)
    HMODULE module = LoadLibraryA(path);
    if (!module) {
        std::printf("cannot load %s: error %lu\n", path, GetLastError());
        return nullptr;
    }
    return reinterpret_cast<LogFunction>(
        reinterpret_cast<void*>(GetProcAddress(module, "KOVTestPluginLog")));
#else
    void* module = dlopen(path, RTLD_NOW);
    if (!module) {
        std::printf("cannot load %s: %s\n", path, dlerror());
        return nullptr;
    }
    return reinterpret_cast<LogFunction>(dlsym(module, "KOVTestPluginLog"));
#endif
}

int main(int argc, char** argv)
{
    LogFunction log = argc > 1 ? LoadPlugin(argv[1]) : nullptr;
    if (!log)
        return 2;
    log("from the main thread");
    std::thread([log] { log("from a later thread"); }).join();
    return 0;
}
