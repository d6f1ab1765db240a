// SPDX-License-Identifier: MIT
// Function signatures through the name getters: the input is framework, module and
// signature, one per line (the signature is the rest); the first byte chooses whether the
// scope is traced and a message carries the context.
#include "KOVFuzzSupport.h"

#include "KOVSysLocalLogPrivate.h"
#include "KOVSysLog.h"

#include <cstdlib>
#include <cstring>

namespace {

typedef KOVSysLogConfig C;

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    KOVFuzz::Setup();
    if (size == 0)
        return 0;
    const unsigned flags = data[0];
    const std::string text = KOVFuzz::Text(data + 1, size - 1);
    // The record borrows these texts: they outlive the handle.
    std::string framework = text;
    std::string module;
    std::string signature;
    const std::size_t first = text.find('\n');
    if (first != std::string::npos) {
        framework = text.substr(0, first);
        const std::size_t second = text.find('\n', first + 1);
        module = text.substr(first + 1,
                             second == std::string::npos ? std::string::npos : second - first - 1);
        if (second != std::string::npos)
            signature = text.substr(second + 1);
    }
    C::EnableMessageType(C::eEnter, flags & 1);
    C::EnableMessageType(C::eLeave, flags & 1);
    C::EnableMessageType(C::eInfo, 1);
    {
        KOVFuzz::Fence fence;
        KOVSysLocalLog scope(framework.c_str(), module.c_str(), signature.c_str());
        KOVSysLocalLogPrivate* record = scope.m_pPrivate;
        if (record) {
            const char* const sig = signature.c_str();
            const char* className = KOVSysLocalLogPrivate::NamesOf(record).m_pClass;
            const char* function = KOVSysLocalLogPrivate::NamesOf(record).m_pFunction;
            Check(className && function);
            if (!std::strstr(sig, "::")) {
                // A signature without a scope is the function name as a whole.
                Check(std::strcmp(function, sig) == 0 && !*className);
            } else {
                // Both names are pieces of the signature: the class ends at the first "::",
                // the function follows it up to a blank or a parenthesis.
                Check(!std::strchr(className, ' '));
                Check(std::strstr(sig, (std::string(className) + "::" + function).c_str()));
                Check(!std::strpbrk(function, " ("));
            }
            // Asking again answers the same names.
            Check(std::strcmp(className, KOVSysLocalLogPrivate::NamesOf(record).m_pClass) == 0);
            Check(std::strcmp(function, KOVSysLocalLogPrivate::NamesOf(record).m_pFunction) == 0);
        }
        if (flags & 2) {
            KOVSysLogMsg msg("signature.cpp", 1, C::eInfo, scope);
            msg.AddFandFlush("in %s", signature.c_str());
        }
    }
    KOVFuzz::AfterInput();
    return 0;
}
