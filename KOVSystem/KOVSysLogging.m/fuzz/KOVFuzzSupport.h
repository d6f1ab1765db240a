// SPDX-License-Identifier: MIT
// What every harness shares: a directory of its own, quiet settings, log files that stay
// small, and a fence that keeps the file names an input chooses inside that directory.
#ifndef KOVFUZZSUPPORT_H
#define KOVFUZZSUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace KOVFuzz {

// Once per process: creates the directory, reads quiet settings that route messages to the
// file device only, and names the two log files of the harness.
void Setup();

const std::string& Dir();
std::string Path(const std::string& name);
const std::string& Logfile();
const std::string& UserLogfile();

// After each input: removes files an input named, gives the library the harness's log files
// back and empties them now and then.
void AfterInput();

// The size of a file, -1 when there is none.
long FileSize(const std::string& path);

// While one is alive, the library may open files only inside Dir(): a settings line such as
// "file = /some/where" must not let an input write outside it (fuzzers run as root).
class Fence {
public:
    Fence();
    ~Fence();
    Fence(const Fence&) = delete;
    Fence& operator=(const Fence&) = delete;
};

// The input as text up to its first zero byte.
inline std::string Text(const std::uint8_t* data, std::size_t size)
{
    return std::string(reinterpret_cast<const char*>(data), size).c_str();
}

}  // namespace KOVFuzz

#endif
