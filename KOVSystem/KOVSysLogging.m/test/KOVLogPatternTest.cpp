// SPDX-License-Identifier: MIT
// The expressions of kovlog grep --text.
#include "KOVLogPattern.h"

#include <gtest/gtest.h>

// Each row compiles into a fresh pattern and is searched for anywhere in its text; only the
// anchors tie a match to a place. They work per line: "^fill" finds the second line of "bad\nfill"
// but not the middle of "bad fill", and "." does not cross the line end.
TEST(KOVLogPattern, MatchesAsTheSyntaxSays)
{
    struct Case {
        const char* m_pExpression;
        const char* m_pText;
        bool m_bMatch;
    };
    const Case cases[] = {
        {"", "anything", true},
        {"fill", "bad fill 3", true},
        {"Fill", "bad fill 3", false},
        {"^bad", "bad fill", true},
        {"^fill", "bad fill", false},
        {"^fill", "bad\nfill", true},
        {"3$", "fill 3\nnext", true},
        {"fill$", "fill 3", false},
        {"a.c", "abc", true},
        {"a.c", "a\nc", false},
        {"ab*c", "ac", true},
        {"ab+c", "ac", false},
        {"ab+c", "abbbc", true},
        {"colou?r", "color", true},
        {"(warn|error) [0-9]+", "an error 42", true},
        {"(warn|error) [0-9]+", "an error x", false},
        {"^(a|b)*$", "abba", true},
        {"^(a|b)*$", "abca", false},
        {"[^a-z ]", "only lower case", false},
        {"[^a-z ]", "with Upper", true},
        {"[]x]", "a]", true},
        {"[a\\-z]", "-", true},
        {"\\d\\d ms", "took 12 ms", true},
        {"\\w+::\\w+", "Shape::Draw", true},
        {"\\s", "nospace", false},
        {"\\.\\*", "a.*b", true},
        {"(a*)*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaac", false},
        {"(a$|^b)", "xa\nb", true},
        {"(a$|^b)", "xa b", false},
        {"x*$", "abc", true},
        {"caf\xc3\xa9", "un caf\xc3\xa9", true},
    };
    for (const Case& c : cases) {
        KOVLogPattern pattern;
        std::string error;
        // The assertion leaves the test at the first expression that does not compile, because the
        // result of a search would then mean nothing.
        ASSERT_TRUE(pattern.Compile(c.m_pExpression, error)) << c.m_pExpression << ": " << error;
        EXPECT_EQ(pattern.Search(c.m_pText), c.m_bMatch) << c.m_pExpression << " in " << c.m_pText;
    }
}

TEST(KOVLogPattern, RefusesMalformedExpressions)
{
    // An operator needs an item before it, both at the start ("*a") and after a bar ("a|+"). The
    // last entry is one deeply nested expression, joined from three adjacent literals.
    const char* const bad[] = {
        "(a",
        "a)",
        "[ab",
        "*a",
        "a|+",
        "\\",
        "(((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((("
        "((((((((((((a)))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))"
        ")))))))))))))))))))))))"};
    for (const char* expression : bad) {
        KOVLogPattern pattern;
        std::string error;
        EXPECT_FALSE(pattern.Compile(expression, error)) << expression;
        // A refusal has to come with a reason, not just a false result.
        EXPECT_FALSE(error.empty());
    }
}

TEST(KOVLogPattern, SearchesLongTextsWithoutRecursion)
{
    // A backtracking matcher would recurse once per character here.
    const std::string text = std::string(4u << 20, 'x') + "y";
    KOVLogPattern pattern;
    std::string error;
    ASSERT_TRUE(pattern.Compile("^(x|z)+y$", error));
    EXPECT_TRUE(pattern.Search(text));
    // The same object takes a second expression. The text holds no q, so the long run of x can
    // only end in failure, which is the costly case for a matcher that tries again from each
    // start.
    ASSERT_TRUE(pattern.Compile("(x|z)+q", error));
    EXPECT_FALSE(pattern.Search(text));
}

TEST(KOVLogPattern, OperatorsInARowCompileAsOneInLinearSize)
{
    struct Case {
        const char* m_pExpression;
        const char* m_pText;
        bool m_bMatch;
    };
    const Case cases[] = {
        {"^ab**c$", "ac", true},     {"^ab+*c$", "ac", true},   {"^ab*+c$", "abbc", true},
        {"^ab++c$", "ac", false},    {"^ab++c$", "abbc", true}, {"^ab??c$", "abbc", false},
        {"^ab??c$", "ac", true},     {"^ab+?c$", "ac", true},   {"^ab?+c$", "abbbc", true},
        {"^(ab)*?+$", "abab", true}, {"^(ab)++$", "", false},
    };
    for (const Case& c : cases) {
        KOVLogPattern pattern;
        std::string error;
        ASSERT_TRUE(pattern.Compile(c.m_pExpression, error)) << c.m_pExpression << ": " << error;
        EXPECT_EQ(pattern.Search(c.m_pText), c.m_bMatch) << c.m_pExpression << " in " << c.m_pText;
    }
    // Any number of operators after an item gives the machine of one: compiling is linear in
    // the expression and never recurses once per operator.
    for (const char op : std::string("*+?")) {
        KOVLogPattern one;
        KOVLogPattern many;
        std::string error;
        ASSERT_TRUE(one.Compile(std::string("^(x|a") + op + ")b$", error));
        ASSERT_TRUE(many.Compile("^(x|a" + std::string(200000, op) + ")b$", error)) << error;
        EXPECT_EQ(many.Size(), one.Size()) << op;
        // With '*' and '+' the group takes all 1000 letters before the b; with '?' it takes at
        // most one, so the anchored expression fails.
        EXPECT_EQ(many.Search(std::string(1000, 'a') + "b"), op != '?') << op;
    }
    // Every compiled machine stays within two steps per character of its expression.
    const std::string mixed = "(a|b*)+" + std::string(5000, '?') + "[^c]*$|\\d+" +
                              std::string(5000, '*');
    KOVLogPattern pattern;
    std::string error;
    ASSERT_TRUE(pattern.Compile(mixed, error)) << error;
    // The expression has 7 + 5000 + 10 + 5000 = 10017 characters, so the machine may have at most
    // 20035 steps.
    EXPECT_LE(pattern.Size(), 2 * mixed.size() + 1);
}
