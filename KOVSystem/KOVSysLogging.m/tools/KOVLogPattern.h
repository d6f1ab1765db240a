// SPDX-License-Identifier: MIT
// grep --text: a regular expression searched in a message's text, in time linear in the
// text and with no recursion over it, so that a text of any length is safe to search (a
// backtracking matcher recurses once per character and overflows its stack on long texts).
//
// The syntax: characters match themselves; "." any character but a line end; [abc], [a-z],
// [^...] classes; \d \w \s (and \D \W \S), \n \t, and \ before any other character for that
// character; ^ and $ at the start and end of a line; * + ? after an item; | between
// alternatives; ( ) to group.
#ifndef KOVLOGPATTERN_H
#define KOVLOGPATTERN_H

#include <bitset>
#include <string>
#include <vector>

class KOVLogPattern {
public:
    // False, with a reason, when the expression is not well formed.
    bool Compile(const std::string& expression, std::string& error);
    // Whether the expression matches somewhere in the text.
    bool Search(const std::string& text) const;
    // The steps of the compiled machine: at most two per character of the expression, and one.
    std::size_t Size() const { return m_aSteps.size(); }

    // The compiled expression: steps of a matching machine, run on all its states at once.
    enum class Op { eSet, eSplit, eJump, eLineStart, eLineEnd, eMatch };
    struct Step {
        Op m_eOp;
        int m_nSet;    // eSet: the characters that move on to the next step
        int m_nNext;   // eJump, eSplit: where to go
        int m_nOther;  // eSplit: the other way
    };

private:
    bool AddState(std::vector<int>& list, std::vector<unsigned>& seen, unsigned generation,
                  int start, const std::string& text, std::size_t at,
                  std::vector<int>& pending) const;

    void FindFirstBytes();
    std::size_t NextStart(const std::string& text, std::size_t at) const;

    std::vector<Step> m_aSteps;
    std::vector<std::bitset<256>> m_aSets;
    // The bytes a match can begin with, so that the search passes over the others; only when
    // the expression cannot match the empty text.
    bool m_bSkip = false;
    std::bitset<256> m_aFirst;
};

#endif
