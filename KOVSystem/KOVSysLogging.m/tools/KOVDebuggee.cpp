// SPDX-License-Identifier: MIT
#include "KOVDebuggee.h"

// Handles a debugged child's events one at a time until it exits, passing its debug strings to
// onString. The child is stopped from each event until ContinueDebugEvent, so onString delays it
// and must return for it to go on. Windows delivers the events only to the thread that started the
// child, so the call must come from there.
DWORD KOVFollowDebuggee(HANDLE process, DWORD failure,
                        const std::function<void(const std::string&)>& onString)
{
    DWORD exitCode = failure;
    for (bool running = true; running;) {
        DEBUG_EVENT event;
        if (!WaitForDebugEvent(&event, INFINITE))
            break;
        DWORD status = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
        case OUTPUT_DEBUG_STRING_EVENT: {
            const OUTPUT_DEBUG_STRING_INFO& info = event.u.DebugString;
            std::string text(info.nDebugStringLength, '\0');
            SIZE_T read = 0;
            // The pointer is an address in the child, so the text must be copied out while the
            // child is stopped.
            ReadProcessMemory(process, info.lpDebugStringData, &text[0], info.nDebugStringLength,
                              &read);
            text.resize(read);
            // The length counts the terminator.
            if (!text.empty() && text.back() == '\0')
                text.pop_back();
            onString(text);
            break;
        }
        case CREATE_PROCESS_DEBUG_EVENT:
            // The debugger owns this file handle and would leak it otherwise.
            if (event.u.CreateProcessInfo.hFile)
                CloseHandle(event.u.CreateProcessInfo.hFile);
            break;
        case LOAD_DLL_DEBUG_EVENT:
            if (event.u.LoadDll.hFile)
                CloseHandle(event.u.LoadDll.hFile);
            break;
        case EXCEPTION_DEBUG_EVENT:
            // The breakpoint at the start is the debugger's; any other is the child's own.
            if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
                status = DBG_EXCEPTION_NOT_HANDLED;
            break;
        case EXIT_PROCESS_DEBUG_EVENT:
            exitCode = event.u.ExitProcess.dwExitCode;
            // The loop still continues this last event, which lets the child finish exiting.
            running = false;
            break;
        default:
            break;
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    }
    return exitCode;
}
