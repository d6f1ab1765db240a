// SPDX-License-Identifier: MIT
// Export macro for the demo's modules.
#ifndef DEMOEXPORT_H
#define DEMOEXPORT_H
#if defined(_WIN32)
#  define DEMO_EXPORT_SYMBOL __declspec(dllexport)
#  define DEMO_IMPORT_SYMBOL __declspec(dllimport)
#else
#  define DEMO_EXPORT_SYMBOL __attribute__((visibility("default")))
#  define DEMO_IMPORT_SYMBOL
#endif
#endif
