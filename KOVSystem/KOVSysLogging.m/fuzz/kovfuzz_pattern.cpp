// SPDX-License-Identifier: MIT
// kovlog grep --text expressions: the first line of the input is the expression, the rest the
// text searched. Compiling stays linear: the machine takes at most two steps per character of
// the expression, and the expression grouped and followed by a long run of "+" (which means
// the same search) compiles to one step more and finds the same, however long the run.
#include "KOVLogPattern.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

const std::size_t kRun = 20000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t end = input.find('\n');
    const std::string expression = input.substr(0, end);
    const std::string text = end == std::string::npos ? std::string() : input.substr(end + 1);

    KOVLogPattern pattern;
    std::string error;
    if (!pattern.Compile(expression, error)) {
        Check(!error.empty());
        return 0;
    }
    Check(pattern.Size() <= 2 * expression.size() + 1);
    const bool found = pattern.Search(text);

    KOVLogPattern repeated;
    if (!repeated.Compile("(" + expression + ")" + std::string(kRun, '+'), error)) {
        Check(error == "groups nested too deeply");
        return 0;
    }
    Check(repeated.Size() == pattern.Size() + 1);
    Check(repeated.Search(text) == found);
    return 0;
}
