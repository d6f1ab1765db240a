// The fixed parts of the report page: its head up to the messages, the part between the
// messages and the tables, and the script that shows them.
#ifndef KOVLOGHTMLPAGE_H
#define KOVLOGHTMLPAGE_H

extern const char kKOVLogHtmlHead[];
extern const char kKOVLogHtmlMiddle[];
extern const char kKOVLogHtmlTail[];

#endif
