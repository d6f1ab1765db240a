// SPDX-License-Identifier: MIT
// An application whose sink throws: it adds a sink that throws for every message and one
// that counts, logs three info messages, each inside a try block, and prints how many
// exceptions reached it and how many messages the counting sink got.
#include "KOVSysLog.h"

#include <cstdio>

namespace {

struct SinkFailure {};

void ThrowingSink(const KOVSysLogSinkRecord*, void*)
{
    throw SinkFailure();
}

void CountingSink(const KOVSysLogSinkRecord*, void* count)
{
    ++*static_cast<int*>(count);
}

}  // namespace

int main()
{
    int delivered = 0;
    int escaped = 0;
    KOVSysLogAddSink(ThrowingSink, nullptr, KOVSYSLOG_SINK_TYPE(KOVSysLogConfig::eInfo));
    KOVSysLogAddSink(CountingSink, &delivered, KOVSYSLOG_SINK_TYPE(KOVSysLogConfig::eInfo));
    for (int i = 0; i < 3; ++i) {
        try {
            KOVSysLogMsg msg;
            msg.SetMessageType(KOVSysLogConfig::eInfo).AddFandFlush("message %d", i);
        } catch (const SinkFailure&) {
            ++escaped;
        }
    }
    std::printf("escaped=%d delivered=%d\n", escaped, delivered);
    return 0;
}
