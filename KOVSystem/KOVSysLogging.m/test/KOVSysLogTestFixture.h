// SPDX-License-Identifier: MIT
// In-process tests start from settings of their own: reading a settings file resets every
// flag, switch and filter list, and each test writes to log files of its own.
#ifndef KOVSYSLOGTESTFIXTURE_H
#define KOVSYSLOGTESTFIXTURE_H

#include "KOVSysLocalLogTracer.h"
#include "KOVSysLog.h"
#include "KOVSysMemory.h"
#include "KOVTestSupport.h"

#include <gtest/gtest.h>

#include <string>

// Makes the allocation that comes after the given number of further ones fail, for one scope.
class FailAllocation {
public:
    explicit FailAllocation(long nth) { g_nKOVSysMemFailAt = g_nKOVSysMemAllocs + nth; }
    ~FailAllocation() { g_nKOVSysMemFailAt = 0; }
    FailAllocation(const FailAllocation&) = delete;
    FailAllocation& operator=(const FailAllocation&) = delete;
};

class KOVSysLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static int s_nTest = 0;
        const std::string stem = "test" + std::to_string(++s_nTest);
        m_sLogfile = KOVTest::TempPath(stem + ".log");
        m_sUserLogfile = KOVTest::TempPath(stem + "_user.log");
        KOVSysLogConfig::SetLogfile(m_sLogfile.c_str());
        KOVSysLogConfig::SetUserLogfile(m_sUserLogfile.c_str());
        Apply("quiet = 1\n");
    }

    // Reads the text as the settings file (quiet unless it says otherwise is up to the text).
    int Apply(const std::string& settings)
    {
        const std::string path = KOVTest::TempPath("settings.cfg");
        KOVTest::WriteText(path, settings);
        return KOVSysLogConfig::ParseCfgFile(path.c_str());
    }

    std::string LogText() const { return KOVTest::ReadText(m_sLogfile); }
    std::string UserLogText() const { return KOVTest::ReadText(m_sUserLogfile); }

    std::string m_sLogfile;
    std::string m_sUserLogfile;
};

// Every test starts at trace depth 0 and gives the thread its depth back, whatever it did.
class KOVSysLogTraceTest : public KOVSysLogTest {
protected:
    void SetUp() override
    {
        KOVSysLogTest::SetUp();
        m_nSavedDepth = Depth();
        Depth() = 0;
    }
    void TearDown() override { Depth() = m_nSavedDepth; }

    static int& Depth() { return KOVSysLocalLogTracer::Instance().m_nDepth; }

private:
    int m_nSavedDepth = 0;
};

#endif
