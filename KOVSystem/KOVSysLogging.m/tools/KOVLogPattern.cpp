// SPDX-License-Identifier: MIT
// The expression is parsed into a tree, the tree compiled into the steps of a matching
// machine, and the machine run over the text with all its states at once: each character is
// looked at once, whatever the expression.
#include "KOVLogPattern.h"

#include <utility>

namespace {

// Answers whether a pattern matches anywhere in a text, working on bytes. Parser appends each
// character set to the pattern's m_aSets and refers to it by index from the tree; CompileNode
// carries those indexes into the steps, so sets and steps belong together. Compile must succeed
// before Search, which starts at step 0 and reports a match once the final eMatch step is reached.
// FindFirstBytes prepares the byte set with which NextStart passes over positions where no match
// can begin.
typedef std::bitset<256> CharSet;

// Deeper grouping than this is refused: the parser recurses once per group.
const int kMaxNesting = 100;

// m_nSet is an index into the sets for eSet and -1 for the other kinds. The repeating kinds have
// exactly one part, eAlternatives at least one, and eConcat may have none.
struct Node {
    enum Kind { eSet, eConcat, eAlternatives, eStar, ePlus, eOptional, eLineStart, eLineEnd };
    Kind m_eKind;
    int m_nSet;
    std::vector<Node> m_aParts;
};

CharSet Digits()
{
    CharSet set;
    for (int c = '0'; c <= '9'; ++c)
        set.set(c);
    return set;
}

CharSet WordCharacters()
{
    CharSet set = Digits();
    for (int c = 'a'; c <= 'z'; ++c)
        set.set(c).set(c - 'a' + 'A');
    return set.set('_');
}

CharSet Blanks()
{
    CharSet set;
    for (char c : std::string(" \t\n\r\f\v"))
        set.set(static_cast<unsigned char>(c));
    return set;
}

// The characters an escape stands for: a class, a named control character, or itself.
CharSet Escaped(char c)
{
    // The capital classes are complements over all 256 byte values, so \D, for example, also takes
    // a newline and bytes above 127. Any letter not listed stands for itself, as does punctuation:
    // \. is a plain dot.
    switch (c) {
    case 'd':
        return Digits();
    case 'D':
        return ~Digits();
    case 'w':
        return WordCharacters();
    case 'W':
        return ~WordCharacters();
    case 's':
        return Blanks();
    case 'S':
        return ~Blanks();
    case 'n':
        return CharSet().set('\n');
    case 't':
        return CharSet().set('\t');
    default:
        return CharSet().set(static_cast<unsigned char>(c));
    }
}

// The set must not be empty: test throws once c reaches 256.
unsigned char OnlyCharacter(const CharSet& set)
{
    unsigned c = 0;
    while (!set.test(c))
        ++c;
    return static_cast<unsigned char>(c);
}

class Parser {
public:
    Parser(const std::string& text, std::vector<CharSet>& sets) : m_rText(text), m_rSets(sets) {}

    bool Parse(Node& root, std::string& error)
    {
        // At the top level Alternatives stops only at the end of the text or at a ")" that no
        // group opened, so leftover text means the latter.
        if (!Alternatives(root))
            return Fail(error);
        if (m_nAt < m_rText.size())
            m_sError = "unmatched )";
        return m_sError.empty() || Fail(error);
    }

private:
    bool Fail(std::string& error)
    {
        error = m_sError;
        return false;
    }
    bool More() const { return m_nAt < m_rText.size(); }
    char Peek() const { return m_rText[m_nAt]; }

    Node SetNode(const CharSet& set)
    {
        // The index is the set's position in m_rSets; equal sets are not shared, so "aa" adds two.
        m_rSets.push_back(set);
        return Node{Node::eSet, static_cast<int>(m_rSets.size() - 1), {}};
    }

    bool Alternatives(Node& out)
    {
        out = Node{Node::eAlternatives, -1, {}};
        // An empty alternative is allowed: "a|" gets a second part with no items, which matches
        // without reading. The reference to back() stays good during Sequence because the
        // recursion grows only the vectors below that part.
        out.m_aParts.emplace_back();
        if (!Sequence(out.m_aParts.back()))
            return false;
        while (More() && Peek() == '|') {
            ++m_nAt;
            out.m_aParts.emplace_back();
            if (!Sequence(out.m_aParts.back()))
                return false;
        }
        return true;
    }

    bool Sequence(Node& out)
    {
        out = Node{Node::eConcat, -1, {}};
        while (More() && Peek() != '|' && Peek() != ')') {
            out.m_aParts.emplace_back();
            if (!Repeated(out.m_aParts.back()))
                return false;
        }
        return true;
    }

    // Operators in a row repeat the same item: "a**" or "a+?" is "a*", "a++" is "a+", "a??"
    // is "a?". They make one node, so that the tree and the compiling stay linear in the
    // expression and no deeper than its groups, however many operators follow an item.
    bool Repeated(Node& out)
    {
        if (!Item(out))
            return false;
        if (!More() || !IsRepetition(Peek()))
            return true;
        const char first = m_rText[m_nAt];
        bool same = true;
        // The comparison with the step forward stands left of &&, so m_nAt advances even when same
        // is already false; the other way round, the loop would stop moving at the first differing
        // operator.
        while (More() && IsRepetition(Peek()))
            same = m_rText[m_nAt++] == first && same;
        // A mix either contains "*" or joins "+" (many) with "?" (none), and both amount to a
        // star.
        const Node::Kind kind = !same || first == '*' ? Node::eStar
                                : first == '+'        ? Node::ePlus
                                                      : Node::eOptional;
        // The item is moved out first because out is then overwritten by the node that wraps it.
        Node item = std::move(out);
        out = Node{kind, -1, {}};
        out.m_aParts.push_back(std::move(item));
        return true;
    }

    static bool IsRepetition(char c) { return c == '*' || c == '+' || c == '?'; }

    bool Item(Node& out)
    {
        // Sequence calls down to here only while a character is left, and it stops at "|" and ")"
        // itself, so neither arrives as an item.
        const char c = m_rText[m_nAt++];
        switch (c) {
        case '(':
            return Group(out);
        case '[':
            return Class(out);
        case '.':
            out = SetNode(~CharSet().set('\n'));
            return true;
        case '^':
            out = Node{Node::eLineStart, -1, {}};
            return true;
        case '$':
            out = Node{Node::eLineEnd, -1, {}};
            return true;
        case '*':
        case '+':
        case '?':
            m_sError = std::string("nothing to repeat before ") + c;
            return false;
        case '\\':
            if (!More()) {
                m_sError = "\\ at the end";
                return false;
            }
            out = SetNode(Escaped(m_rText[m_nAt++]));
            return true;
        default:
            out = SetNode(CharSet().set(static_cast<unsigned char>(c)));
            return true;
        }
    }

    bool Group(Node& out)
    {
        // The 101st open group is refused. The count goes down only on success, which is enough
        // because any failure ends the whole parse.
        if (++m_nNesting > kMaxNesting) {
            m_sError = "groups nested too deeply";
            return false;
        }
        if (!Alternatives(out))
            return false;
        if (!More() || Peek() != ')') {
            m_sError = "unmatched (";
            return false;
        }
        ++m_nAt;
        --m_nNesting;
        return true;
    }

    // [abc], [a-z], [^...]; a "]" right after "[" or "[^" is a character of the class.
    bool Class(Node& out)
    {
        CharSet set;
        const bool negated = More() && Peek() == '^';
        // Steps over the "^" when there is one: the bool adds 1 or 0.
        m_nAt += negated;
        bool first = true;
        while (More() && (Peek() != ']' || first)) {
            first = false;
            unsigned char low = static_cast<unsigned char>(m_rText[m_nAt++]);
            if (low == '\\' && More()) {
                const CharSet escaped = Escaped(m_rText[m_nAt++]);
                // An escape for several characters, such as \d, is merged whole and cannot begin a
                // range; one for a single character goes on as low.
                if (escaped.count() != 1) {
                    set |= escaped;
                    continue;
                }
                low = OnlyCharacter(escaped);
            }
            unsigned char high = low;
            // A "-" just before "]" is not a range sign but a member on the next round: "[a-]"
            // holds "a" and "-".
            if (m_nAt + 1 < m_rText.size() && Peek() == '-' && m_rText[m_nAt + 1] != ']') {
                high = static_cast<unsigned char>(m_rText[m_nAt + 1]);
                m_nAt += 2;
            }
            // c is wider than a byte, so a range that ends at 255 still ends instead of wrapping
            // to 0.
            for (unsigned c = low; c <= high; ++c)
                set.set(c);
        }
        if (!More()) {
            m_sError = "unmatched [";
            return false;
        }
        ++m_nAt;
        // The complement includes the newline, so "[^a]" can match across lines where "." cannot.
        out = SetNode(negated ? ~set : set);
        return true;
    }

    const std::string& m_rText;
    std::vector<CharSet>& m_rSets;
    std::size_t m_nAt = 0;
    int m_nNesting = 0;
    std::string m_sError;
};

typedef KOVLogPattern::Op Op;
typedef KOVLogPattern::Step Step;

// Answers the new step's index, not a reference, since later steps may move the vector's storage.
// Both targets start as -1 and are filled in once the places they lead to are known.
int Emit(std::vector<Step>& steps, Op op, int set = -1)
{
    steps.push_back(Step{op, set, -1, -1});
    return static_cast<int>(steps.size() - 1);
}

int Here(const std::vector<Step>& steps)
{
    return static_cast<int>(steps.size());
}

// Every step but a jump or a split goes on to the step after it.
void CompileNode(const Node& node, std::vector<Step>& steps)
{
    switch (node.m_eKind) {
    case Node::eSet:
        Emit(steps, Op::eSet, node.m_nSet);
        break;
    case Node::eLineStart:
        Emit(steps, Op::eLineStart);
        break;
    case Node::eLineEnd:
        Emit(steps, Op::eLineEnd);
        break;
    case Node::eConcat:
        for (const Node& part : node.m_aParts)
            CompileNode(part, steps);
        break;
    // "a|b" becomes 0 split to 1 or 3, 1 set a, 2 jump to 4, 3 set b. The jumps are collected
    // because their common end is known only after the last alternative; a single alternative
    // needs no split at all.
    case Node::eAlternatives: {
        std::vector<int> jumps;
        for (std::size_t i = 0; i + 1 < node.m_aParts.size(); ++i) {
            const int split = Emit(steps, Op::eSplit);
            steps[split].m_nNext = Here(steps);
            CompileNode(node.m_aParts[i], steps);
            jumps.push_back(Emit(steps, Op::eJump));
            steps[split].m_nOther = Here(steps);
        }
        CompileNode(node.m_aParts.back(), steps);
        for (int jump : jumps)
            steps[jump].m_nNext = Here(steps);
        break;
    }
    // "a*" becomes 0 split to 1 or 3, 1 set a, 2 jump to 0. The split comes first, so the item can
    // be passed over entirely.
    case Node::eStar: {
        const int split = Emit(steps, Op::eSplit);
        steps[split].m_nNext = Here(steps);
        CompileNode(node.m_aParts[0], steps);
        steps[Emit(steps, Op::eJump)].m_nNext = split;
        steps[split].m_nOther = Here(steps);
        break;
    }
    // The split follows the item, which must therefore be passed once: "a+" is 0 set a, 1 split to
    // 0 or 2.
    case Node::ePlus: {
        const int start = Here(steps);
        CompileNode(node.m_aParts[0], steps);
        const int split = Emit(steps, Op::eSplit);
        steps[split].m_nNext = start;
        steps[split].m_nOther = Here(steps);
        break;
    }
    case Node::eOptional: {
        const int split = Emit(steps, Op::eSplit);
        steps[split].m_nNext = Here(steps);
        CompileNode(node.m_aParts[0], steps);
        steps[split].m_nOther = Here(steps);
        break;
    }
    }
}

}  // namespace

bool KOVLogPattern::Compile(const std::string& expression, std::string& error)
{
    // Set indexes count from the start of m_aSets, so both vectors are emptied before parsing.
    m_aSteps.clear();
    m_aSets.clear();
    Node root;
    Parser parser(expression, m_aSets);
    if (!parser.Parse(root, error))
        return false;
    CompileNode(root, m_aSteps);
    // Targets taken from Here at the end of the tree point one past its last step; this step fills
    // that place.
    Emit(m_aSteps, Op::eMatch);
    FindFirstBytes();
    return true;
}

// The states reachable from the first without reading, line assertions taken as passed.
void KOVLogPattern::FindFirstBytes()
{
    m_aFirst.reset();
    // Skipping is given up when eMatch can be reached without reading, as with "a*" or "$", since
    // such a pattern may match at any position. Passing assertions freely can only make m_aFirst
    // too large, which costs time but loses no match: "^a" gives just "a".
    m_bSkip = true;
    std::vector<bool> seen(m_aSteps.size(), false);
    std::vector<int> pending(1, 0);
    while (!pending.empty()) {
        const int pc = pending.back();
        pending.pop_back();
        if (seen[pc])
            continue;
        seen[pc] = true;
        const Step& step = m_aSteps[pc];
        if (step.m_eOp == Op::eMatch)
            m_bSkip = false;
        else if (step.m_eOp == Op::eSet)
            m_aFirst |= m_aSets[step.m_nSet];
        else if (step.m_eOp == Op::eJump || step.m_eOp == Op::eSplit)
            pending.push_back(step.m_nNext);
        else
            pending.push_back(pc + 1);
        if (step.m_eOp == Op::eSplit)
            pending.push_back(step.m_nOther);
    }
}

// Where a match can begin, from at on; npos when nowhere.
std::size_t KOVLogPattern::NextStart(const std::string& text, std::size_t at) const
{
    if (!m_bSkip)
        return at;
    while (at < text.size() && !m_aFirst.test(static_cast<unsigned char>(text[at])))
        ++at;
    // With skipping on, a match has to read at least one character, so none can begin at the end
    // of the text.
    return at < text.size() ? at : std::string::npos;
}

// Adds the state at start and every state reachable from it without reading a character;
// true when one of them is the match.
bool KOVLogPattern::AddState(std::vector<int>& list, std::vector<unsigned>& seen,
                             unsigned generation, int start, const std::string& text,
                             std::size_t at, std::vector<int>& pending) const
{
    pending.assign(1, start);
    bool matched = false;
    while (!pending.empty()) {
        const int pc = pending.back();
        pending.pop_back();
        // A stamp equal to generation means the step was handled for this position. This ends
        // loops such as "(a*)*", keeps list free of duplicates, and saves clearing seen for each
        // character.
        if (seen[pc] == generation)
            continue;
        seen[pc] = generation;
        const Step& step = m_aSteps[pc];
        switch (step.m_eOp) {
        case Op::eSet:
            // Only set steps enter the list, so Search can use m_nSet of each without checking its
            // kind.
            list.push_back(pc);
            break;
        case Op::eMatch:
            matched = true;
            break;
        case Op::eJump:
            pending.push_back(step.m_nNext);
            break;
        case Op::eSplit:
            pending.push_back(step.m_nOther);
            pending.push_back(step.m_nNext);
            break;
        case Op::eLineStart:
            if (at == 0 || text[at - 1] == '\n')
                pending.push_back(pc + 1);
            break;
        case Op::eLineEnd:
            if (at == text.size() || text[at] == '\n')
                pending.push_back(pc + 1);
            break;
        }
    }
    return matched;
}

// With "ab" on "xab", NextStart goes to 1 and step 0 is added; "a" leads to step 1, "b" then leads
// to the match step, and the answer is true. Each character costs at most one visit per step in a
// generation, so the work is bounded by text length times steps.
bool KOVLogPattern::Search(const std::string& text) const
{
    std::vector<int> current;
    std::vector<int> next;
    std::vector<int> pending;
    std::vector<unsigned> seen(m_aSteps.size(), 0);
    unsigned generation = 1;
    for (std::size_t at = 0;; ++at) {
        // Nothing under way: on to where a match can begin, with no state marked yet.
        if (current.empty()) {
            if ((at = NextStart(text, at)) == std::string::npos)
                return false;
            ++generation;
        }
        // A match may begin here too; it joins the states reached by the last character.
        if (AddState(current, seen, generation, 0, text, at, pending))
            return true;
        // Tested only after AddState, so that a pattern matching at the very end, such as "$", is
        // still found.
        if (at == text.size())
            return false;
        const unsigned char c = static_cast<unsigned char>(text[at]);
        // The new generation covers position at + 1 and is still in force when the next round adds
        // step 0 there, so a step already reached is not listed twice.
        ++generation;
        next.clear();
        for (int pc : current)
            if (m_aSets[m_aSteps[pc].m_nSet].test(c) &&
                AddState(next, seen, generation, pc + 1, text, at + 1, pending))
                return true;
        current.swap(next);
    }
}
