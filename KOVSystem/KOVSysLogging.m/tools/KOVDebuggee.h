// SPDX-License-Identifier: MIT
// Windows only: follows a child started with DEBUG_ONLY_THIS_PROCESS, as a debugger does, and
// hands over every OutputDebugStringA string it writes.
#ifndef KOVDEBUGGEE_H
#define KOVDEBUGGEE_H

#include <windows.h>

#include <functional>
#include <string>

// Runs until the child exits; answers its exit code, or failure when the events stop first.
DWORD KOVFollowDebuggee(HANDLE process, DWORD failure,
                        const std::function<void(const std::string&)>& onString);

#endif
