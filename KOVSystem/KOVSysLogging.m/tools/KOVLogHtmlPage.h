// SPDX-License-Identifier: MIT
// The fixed parts of the report page: its head up to the data (the messages, then the
// tables), and the script that shows them after it.
#ifndef KOVLOGHTMLPAGE_H
#define KOVLOGHTMLPAGE_H

extern const char kKOVLogHtmlHead[];
extern const char kKOVLogHtmlTail[];

#endif
