// SPDX-License-Identifier: MIT
// A chatty module that the demo's settings deselect.
#ifndef DEMONOISE_H
#define DEMONOISE_H

#include "../DemoExport.h"

#if defined(DEMO_NOISE_BUILDING)
#  define DEMO_NOISE_API DEMO_EXPORT_SYMBOL
#else
#  define DEMO_NOISE_API DEMO_IMPORT_SYMBOL
#endif

DEMO_NOISE_API void DemoNoiseChatter(int times);

#endif
