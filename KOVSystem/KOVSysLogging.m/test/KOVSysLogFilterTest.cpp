// SPDX-License-Identifier: MIT
// Source filters: the item syntax, matching a name, searching a list, and the decision
// whether a message from a source is wanted.
#include "KOVSysLogFilter.h"
#include "KOVSysLogSettings.h"
#include "KOVSysLogTestFixture.h"
#include "KOVSysMemory.h"

#include <vector>

namespace {

typedef KOVSysLogConfig C;

C::eMessageType Type(int value)
{
    return static_cast<C::eMessageType>(value);
}

// The nodes of a list, as "+framework:module:class:function" for a select node and "-..." for
// a deselect node, "*" standing for a wildcard pattern; nodes separated by blanks.
std::string Describe(const KOVSysLogFilterList& list)
{
    std::string text;
    for (const KOVSysLogFilter* node = list.First(); node; node = list.Next(node)) {
        if (!text.empty())
            text += ' ';
        text += node->m_bSelect ? '+' : '-';
        const KOVSysLogString* patterns[] = {&node->m_sFramework, &node->m_sModule, &node->m_sClass,
                                             &node->m_sFunction};
        for (int i = 0; i < 4; ++i) {
            if (i)
                text += ':';
            text += patterns[i]->Get() ? patterns[i]->Get() : "*";
        }
    }
    return text;
}

// Appends the items of value to the list.
void Parse(KOVSysLogFilterList* list, const std::string& value, int select)
{
    std::vector<char> text(value.begin(), value.end());
    text.push_back('\0');
    KOVSysLogSettings::Instance()->ParseFilterList(list, text.data(), select);
}

// A list of its own, freed at the end of the scope.
typedef KOVSysLogFilterList List;

class KOVSysLogFilterTest : public KOVSysLogTest {};

}  // namespace

TEST(KOVSysLogFilter, ItemSyntax)
{
    struct Row {
        const char* m_pValue;
        int m_nSelect;
        const char* m_pNodes;
    };
    const Row rows[] = {
        {"Geo:Mesh:Shape:Draw", 1, "+Geo:Mesh:Shape:Draw"},
        {"Geo:Mesh:Shape:Draw", 0, "-Geo:Mesh:Shape:Draw"},
        // Fields missing at the end are wildcards, and a short item ends the parse.
        {"Geo:Mesh", 1, "+Geo:Mesh:*:*"},
        {"Geo:Mesh,A:B:C:D", 1, "+Geo:Mesh:*:*"},
        {"Geo;A:B:C:D", 1, "+Geo:*:*:*"},
        // Empty fields are passed over: the fields behind them move forward.
        {"P::Q:R", 1, "+P:Q:R:*"},
        {":P:Q:R:S", 1, "+P:Q:R:S"},
        {"P:Q:::R:S", 1, "+P:Q:R:S"},
        // A leading "-" inverts the item's flag; blanks and tabs after it are passed over.
        {"-A:B:C:D", 1, "-A:B:C:D"},
        {"-A:B:C:D", 0, "+A:B:C:D"},
        {"- \tA:B:C:D;A:B:C:D", 1, "-A:B:C:D +A:B:C:D"},
        {"A:B:C:D;-E:F:G:H", 0, "-A:B:C:D +E:F:G:H"},
        {"A:-B:C:D", 1, "+A:-B:C:D"},
        // Separators.
        {"A:B:C:D;E:F:G:H", 1, "+A:B:C:D +E:F:G:H"},
        {"A:B:C:D,E:F:G:H", 1, "+A:B:C:D +E:F:G:H"},
        {"A:B:C:D; \tE:F:G:H", 1, "+A:B:C:D +E:F:G:H"},
        {"A,x:B:C:D;E:F:G:H", 1, "+A,x:B:C:D +E:F:G:H"},
        {"A:B:C:D,E:F:G:H;I:J:K:L", 1, "+A:B:C:D +E:F:G:H +I:J:K:L"},
        {"A:B:C:D;", 1, "+A:B:C:D"},
        {"A:B:C:D,", 1, "+A:B:C:D"},
        {"A:B:C:D:", 1, "+A:B:C:D"},
        {"A:B:C:D:,E:F:G:H", 1, "+A:B:C:D"},
        {"A:B:C:D,,E:F:G:H", 1, "+A:B:C:D +*:*:*:*"},
        // More than four fields: the text after the fourth field's ":" is the next item.
        {"A:B:C:D:E:F:G:H", 1, "+A:B:C:D +E:F:G:H"},
        {"A:B:C:D:E", 1, "+A:B:C:D +E:*:*:*"},
        // Wildcards: "*" counts only as a field's first character.
        {"", 1, "+*:*:*:*"},
        {"*", 0, "-*:*:*:*"},
        {"*:*:*:*", 1, "+*:*:*:*"},
        {"*x:B*:C*D:**", 1, "+*:B*:C*D:*"},
        {"-", 1, "-*:*:*:*"},
        // Blanks next to ":" belong to the field.
        {"A: B :C:D ", 1, "+A: B :C:D "},
        // Only the lower-case word alone empties the list.
        {"ALL", 1, "+ALL:*:*:*"},
        {"all;x", 1, "+all:*:*:*"},
        {"all:B:C:D", 1, "+all:B:C:D"},
        {"all", 1, ""},
        {"all", 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.m_pValue);
        List list;
        Parse(&list, row.m_pValue, row.m_nSelect);
        EXPECT_EQ(Describe(list), row.m_pNodes);
    }
}

TEST(KOVSysLogFilter, LinesAppendAndAllEmpties)
{
    List list;
    Parse(&list, "A:B:C:D", 1);
    Parse(&list, "E:F:G:H;I:J:K:L", 0);
    Parse(&list, "M", 1);
    EXPECT_EQ(Describe(list), "+A:B:C:D -E:F:G:H -I:J:K:L +M:*:*:*");
    Parse(&list, "all", 0);
    EXPECT_TRUE(list.IsEmpty());
    Parse(&list, "N", 0);
    EXPECT_EQ(Describe(list), "-N:*:*:*");
}

// A copy of a list shares its nodes: the original grows past the copy's end without the copy
// seeing it, and a copy that grows itself then takes nodes of its own. Each list goes on
// after the other is emptied.
TEST(KOVSysLogFilter, SharedListsGrowApart)
{
    List original;
    Parse(&original, "A", 1);
    List copy;
    copy = original;
    EXPECT_EQ(copy.First(), original.First());
    Parse(&original, "B", 0);
    EXPECT_EQ(Describe(original), "+A:*:*:* -B:*:*:*");
    EXPECT_EQ(Describe(copy), "+A:*:*:*");
    EXPECT_EQ(copy.Find("B", "", "", ""), 0);
    const long before = g_nKOVSysMemAllocs;
    Parse(&copy, "C", 1);
    EXPECT_GT(g_nKOVSysMemAllocs - before, 3) << "the copy's own node A, then C";
    EXPECT_EQ(Describe(copy), "+A:*:*:* +C:*:*:*");
    EXPECT_EQ(Describe(original), "+A:*:*:* -B:*:*:*");
    original.Clear();
    EXPECT_EQ(copy.Find("C", "x", "y", "z"), 1);
    List third;
    third = copy;
    copy.Clear();
    Parse(&third, "D", 1);
    EXPECT_EQ(Describe(third), "+A:*:*:* +C:*:*:* +D:*:*:*");
}

TEST(KOVSysLogFilter, FailedAllocationsEndTheParseOrLeaveWildcards)
{
    struct Row {
        int m_nFailAt;  // counted from the first allocation of the parse
        const char* m_pNodes;
    };
    // The parse allocates each node, then the copies of its four patterns.
    const Row rows[] = {
        {1, ""},         {3, "+A:*:C:D +E:F:G:H"},  {5, "+A:B:C:* +E:F:G:H"},
        {6, "+A:B:C:D"}, {10, "+A:B:C:D +E:F:G:*"},
    };
    const long savedFailAt = g_nKOVSysMemFailAt;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.m_nFailAt);
        List list;
        g_nKOVSysMemFailAt = g_nKOVSysMemAllocs + row.m_nFailAt;
        Parse(&list, "A:B:C:D;E:F:G:H", 1);
        g_nKOVSysMemFailAt = savedFailAt;
        EXPECT_EQ(Describe(list), row.m_pNodes);
    }
}

TEST(KOVSysLogFilter, FilterItemsOfAnyShape)
{
    // Values built from the characters that mean something to the parser; every one must
    // give well-formed nodes and leave nothing behind when freed.
    const char alphabet[] = ":;,-* \tAb\xff";
    unsigned state = 12345;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return (state >> 16) & 0x7fff;
    };
    for (int round = 0; round < 3000; ++round) {
        std::string value;
        for (unsigned length = next() % 40; length; --length)
            value += alphabet[next() % (sizeof alphabet - 1)];
        SCOPED_TRACE(value);
        List list;
        Parse(&list, value, int(next() % 2));
        ASSERT_FALSE(list.IsEmpty());
        for (const KOVSysLogFilter* node = list.First(); node; node = list.Next(node)) {
            for (const char* pattern : {node->m_sFramework.Get(), node->m_sModule.Get(),
                                        node->m_sClass.Get(), node->m_sFunction.Get()}) {
                if (pattern) {
                    EXPECT_NE(pattern[0], '\0');
                    EXPECT_NE(pattern[0], '*');
                }
            }
        }
        list.Find("Ab", "", " ", "\xff");
    }
}

TEST(KOVSysLogFilter, Matches)
{
    struct Row {
        const char* m_pPattern;
        const char* m_pName;
        int m_nResult;
    };
    const Row rows[] = {
        {"geo", "GEO", 1},
        {"Geo", "GeoMesh", 0},
        {"GeoMesh", "Geo", 0},
        {"*Mesh", "Anything", 1},
        {"*", "", 1},
        {"*", nullptr, 1},
        {nullptr, "x", 1},
        {"", "x", 1},
        {"", nullptr, 1},
        {"x", nullptr, 0},
        {"x", "", 0},
        {"x", "*x", 0},
        {"x", "*", 0},
        {"a*b", "a*b", 1},
        {"a*b", "axb", 0},
        {" Geo", "Geo", 0},
        {"Geo ", "Geo", 0},
        {"\xe4x", "\xe4X", 1},
        {"\xe4", "\xe5", 0},
        {"[", "{", 0},
        {"Sh4pe_", "sH4PE_", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.m_pPattern ? row.m_pPattern : "(null)") + " / " +
                     (row.m_pName ? row.m_pName : "(null)"));
        EXPECT_EQ(KOVSysLogFilter::Matches(row.m_pPattern, row.m_pName), row.m_nResult);
    }
}

TEST(KOVSysLogFilter, FindTakesTheFirstNodeMatchingAllFourNames)
{
    List list;
    Parse(&list, "Geo:Mesh:Shape", 1);
    Parse(&list, "-Geo:Mesh:*:*", 1);
    Parse(&list, "Geo:*:*:Draw", 1);
    ASSERT_EQ(Describe(list), "+Geo:Mesh:Shape:* -Geo:Mesh:*:* +Geo:*:*:Draw");
    struct Row {
        const char* m_aNames[4];
        int m_nResult;
    };
    const Row rows[] = {
        {{"Geo", "Mesh", "Shape", "Draw"}, 1},  // first node
        {{"Geo", "Mesh", "Line", "Draw"}, 0},   // second node, before the third
        {{"Geo", "Vis", "Line", "Draw"}, 1},    // third node
        {{"Geo", "Vis", "Line", "Erase"}, 0},   // no node
        {{"geo", "MESH", "shape", ""}, 1},     {{"", "", "", ""}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.m_aNames[0]) + "::" + row.m_aNames[1] +
                     "::" + row.m_aNames[2] + "::" + row.m_aNames[3]);
        EXPECT_EQ(list.Find(row.m_aNames[0], row.m_aNames[1], row.m_aNames[2], row.m_aNames[3]),
                  row.m_nResult);
    }
}

TEST_F(KOVSysLogFilterTest, IsSourceEnabled)
{
    struct Query {
        int m_nType;
        const char* m_pFramework;
        const char* m_pModule;
        const char* m_pClass;
        int m_nResult;
    };
    struct Scenario {
        const char* m_pSettings;
        std::vector<Query> m_aQueries;
    };
    const Scenario scenarios[] = {
        {"",
         {{C::eInfo, "Geo", "Mesh", "Shape", 1},
          {C::eMissing, "", "", "", 1},
          {C::eDebug, "Geo", "Mesh", "", 1},  // the flag alone; messages refuse the type
          {C::eInternal, "Geo", "Mesh", "", 1}}},
        {"disable = warning\nwarning.select = *:*:*:*\n",
         {{C::eWarning, "Geo", "Mesh", "Shape", 0}, {C::eInfo, "Geo", "Mesh", "Shape", 1}}},
        {"info.select = Geo:Mesh:*:*\n",
         {{C::eInfo, "Geo", "Mesh", "Shape", 1},
          {C::eInfo, "geo", "MESH", "", 1},
          {C::eInfo, "Geo", "Vis", "Shape", 0},
          {C::eInfo, "GeoX", "Mesh", "Shape", 0},
          {C::eWarning, "Geo", "Vis", "Shape", 1}}},
        // Deselecting one module alone refuses every source.
        {"info.deselect = *:Mesh:*:*\n",
         {{C::eInfo, "Geo", "Mesh", "Shape", 0}, {C::eInfo, "Geo", "Vis", "Shape", 0}}},
        {"info.deselect = *:Mesh:*:*\ninfo.select = *:*:*:*\n",
         {{C::eInfo, "Geo", "Mesh", "Shape", 0}, {C::eInfo, "Geo", "Vis", "Shape", 1}}},
        {"info.select = -*:Mesh:*:*;*:*:*:*\n",
         {{C::eInfo, "Geo", "Mesh", "Shape", 0}, {C::eInfo, "Geo", "Vis", "Shape", 1}}},
        {"info.deselect = *:Mesh:*:*\ninfo.select =\n",
         {{C::eInfo, "Geo", "Mesh", "Shape", 0}, {C::eInfo, "Geo", "Vis", "Shape", 1}}},
        // The first matching node decides.
        {"info.select = *:*:*:*\ninfo.deselect = *:Mesh:*:*\n",
         {{C::eInfo, "Geo", "Mesh", "Shape", 1}}},
        // A type's own list decides alone; the others use the all-types list.
        {"all.select = Vis\ninfo.select = Geo\n",
         {{C::eInfo, "Geo", "", "", 1},
          {C::eInfo, "Vis", "", "", 0},
          {C::eWarning, "Vis", "", "", 1},
          {C::eWarning, "Geo", "", "", 0},
          {C::eUserError, "Vis", "", "", 1},
          {C::eUserError, "Geo", "", "", 0},
          {C::eUserWarning, "Geo", "", "", 0},
          {C::eUserInfo, "Geo", "", "", 0},
          {C::eMissing, "Vis", "", "", 1},
          {C::eMissing, "Geo", "", "", 0},
          {C::eInternal, "Geo", "", "", 1}}},
        // "all" empties a list: the type falls back to the all-types list.
        {"all.select = Vis\ninfo.select = Geo\ninfo.deselect = all\n",
         {{C::eInfo, "Geo", "", "", 0}, {C::eInfo, "Vis", "", "", 1}}},
        {"all.deselect = *\nall.select = all\n",
         {{C::eError, "Geo", "", "", 1}, {C::eMissing, "Geo", "", "", 1}}},
        {"all.deselect =\n",
         {{C::eError, "Geo", "", "", 0},
          {C::eMissing, "", "", "", 0},
          {C::eInternal, "Geo", "", "", 1}}},
        // Trace types have lists of their own.
        {"enter.select = Geo\nleave.deselect = Geo\n",
         {{C::eEnter, "Geo", "", "", 1},
          {C::eEnter, "Vis", "", "", 0},
          {C::eLeave, "Geo", "", "", 0},
          {C::eModule, "Vis", "", "", 1}}},
        // A class pattern never matches a source without a class.
        {"timing.select = *:*:Shape:*\n",
         {{C::eTiming, "Geo", "Mesh", "", 0}, {C::eTiming, "Geo", "Mesh", "shape", 1}}},
        // Types outside the record have no flag and no list.
        {"", {{C::eLast, "Geo", "", "", 0}, {50, "Geo", "", "", 0}, {127, "Geo", "", "", 0}}},
    };
    KOVSysLogSettings* settings = KOVSysLogSettings::Instance();
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.m_pSettings);
        ASSERT_EQ(Apply(std::string("quiet = 1\nenable = all, debug\n") + scenario.m_pSettings), 0);
        for (const Query& query : scenario.m_aQueries) {
            SCOPED_TRACE(std::to_string(query.m_nType) + " " + query.m_pFramework +
                         "::" + query.m_pModule + "::" + query.m_pClass);
            EXPECT_EQ(settings->IsSourceEnabled(Type(query.m_nType), query.m_pFramework,
                                                query.m_pModule, query.m_pClass, "Draw"),
                      query.m_nResult);
        }
    }
    // The library's own type passes even when every type is off.
    ASSERT_EQ(Apply("quiet = 1\ndisable = all, missing\nall.deselect =\n"), 0);
    EXPECT_EQ(settings->IsSourceEnabled(C::eInternal, "", "", "", ""), 1);
    EXPECT_EQ(LogText(), "");
}

TEST_F(KOVSysLogFilterTest, DecisionsAllocateNothing)
{
    KOVSysLogSettings* settings = KOVSysLogSettings::Instance();
    for (int count : {1, 10, 100}) {
        SCOPED_TRACE(count);
        // count nodes; only the last one matches, so every decision walks the whole list.
        std::string items;
        for (int i = 1; i < count; ++i)
            items += "Geo:Mesh:Shape" + std::to_string(i) + ":Draw;";
        items += "Geo:Mesh:Shape:Draw";
        ASSERT_EQ(Apply("quiet = 1\nenable = info, warning\n"), 0);
        ASSERT_EQ(C::ParseLine(nullptr, ("all.select = " + items).c_str()), C::eNoError);
        ASSERT_EQ(C::ParseLine(nullptr, ("info.select = " + items).c_str()), C::eNoError);
        const long before = g_nKOVSysMemAllocs;
        int passed = 0;
        for (int round = 0; round < 50; ++round) {
            passed += settings->IsSourceEnabled(C::eInfo, "Geo", "Mesh", "Shape", "Draw");
            passed += settings->IsSourceEnabled(C::eWarning, "GEO", "MESH", "SHAPE", "DRAW");
            passed += settings->IsSourceEnabled(C::eWarning, "Geo", "Mesh", "Line", "Draw");
            passed += settings->IsTypeEnabled(C::eInfo) + settings->IsTypeEnabled(C::eError);
            passed += settings->IsTypeEnabled(C::eInternal);
        }
        EXPECT_EQ(g_nKOVSysMemAllocs, before);
        EXPECT_EQ(passed, 50 * 4);
    }
}

TEST_F(KOVSysLogFilterTest, MessageFromADeselectedSourceAddsNothing)
{
    ASSERT_EQ(Apply("quiet = 1\nshowloc = 0\nenable = info\noutput = file\n"
                    "info.select = -Geo:Mesh:*:*;*:*:*:*\n"),
              0);
    KOVSysLocalLog mesh("Geo", "Mesh", "Shape", "Draw");
    KOVSysLocalLog vis("Geo", "Vis", "Shape", "Draw");
    {
        KOVSysLogMsg msg("shape.cpp", 10, C::eInfo, mesh);
        const long before = g_nKOVSysMemAllocs;
        msg.AddF("refused %s", "text");
        msg << "more" << 42;
        EXPECT_EQ(g_nKOVSysMemAllocs, before);
        msg.Flush();
        EXPECT_EQ(LogText(), "");

        // Once the source is wanted, the text shows that nothing was kept from before.
        ASSERT_EQ(C::ParseLine(nullptr, "info.select = all"), C::eNoError);
        msg.AddF("wanted");
        msg.Flush();
        EXPECT_EQ(LogText(), "KOV-I-Geo wanted\n");
    }
    ASSERT_EQ(C::ParseLine(nullptr, "info.select = -Geo:Mesh:*:*;*:*:*:*"), C::eNoError);
    {
        KOVSysLogMsg msg("shape.cpp", 20, C::eInfo, vis);
        msg.AddF("from %s", "Vis");
    }
    EXPECT_EQ(LogText(), "KOV-I-Geo wanted\nKOV-I-Geo from Vis\n");
}

TEST(KOVSysLogFilter, FindAgreesWithMatchesOnEveryNode)
{
    // Lists and names from a small alphabet with case pairs, blanks, "*" and a high byte; the
    // search must answer as trying every node with Matches does.
    const char* const words[] = {"a",  "A",    "ab",   "AB",  "aB", "b", "ba", "*",
                                 "*a", "\xe4", "\xc4", "a b", "",   "B", "bA"};
    const int kWords = sizeof words / sizeof words[0];
    unsigned state = 4711;
    auto next = [&state](int range) {
        state = state * 1103515245u + 12345u;
        return static_cast<int>((state >> 16) % static_cast<unsigned>(range));
    };
    for (int round = 0; round < 400; ++round) {
        std::string value;
        for (int items = 1 + next(6); items; --items) {
            if (!value.empty())
                value += ';';
            if (next(4) == 0)
                value += '-';
            for (int field = 0; field < 4; ++field) {
                if (field)
                    value += ':';
                value += next(3) == 0 ? "*" : words[next(kWords - 3)];
            }
        }
        SCOPED_TRACE(value);
        List list;
        Parse(&list, value, 1);
        ASSERT_FALSE(list.IsEmpty());
        for (int query = 0; query < 40; ++query) {
            const char* names[4];
            for (const char*& name : names)
                name = next(10) == 0 ? nullptr : words[next(kWords)];
            int expected = 0;
            for (const KOVSysLogFilter* node = list.First(); node; node = list.Next(node)) {
                if (KOVSysLogFilter::Matches(node->m_sFramework.Get(), names[0]) &&
                    KOVSysLogFilter::Matches(node->m_sModule.Get(), names[1]) &&
                    KOVSysLogFilter::Matches(node->m_sClass.Get(), names[2]) &&
                    KOVSysLogFilter::Matches(node->m_sFunction.Get(), names[3])) {
                    expected = node->m_bSelect;
                    break;
                }
            }
            EXPECT_EQ(list.Find(names[0], names[1], names[2], names[3]), expected)
                << (names[0] ? names[0] : "(null)") << "::" << (names[1] ? names[1] : "(null)")
                << "::" << (names[2] ? names[2] : "(null)")
                << "::" << (names[3] ? names[3] : "(null)");
        }
    }
}

TEST(KOVSysLogFilter, FindOnNodesBuiltByHandTriesThemInFull)
{
    // A node whose patterns are set after parsing is still matched by its patterns.
    List list;
    KOVSysLogFilter* node = KOVSysNew<KOVSysLogFilter>(1);
    ASSERT_NE(node, nullptr);
    ASSERT_TRUE(list.Append(node));
    node->m_sFramework.Assign("Geo");
    node->m_sClass.Assign("shape");
    EXPECT_EQ(list.Find("GEO", "Mesh", "Shape", "Draw"), 1);
    EXPECT_EQ(list.Find("Gel", "Mesh", "Shape", "Draw"), 0);
    EXPECT_EQ(list.Find("Geo", "Mesh", "", "Draw"), 0);
    EXPECT_EQ(list.Find("Geo", "Mesh", nullptr, "Draw"), 0);
}
