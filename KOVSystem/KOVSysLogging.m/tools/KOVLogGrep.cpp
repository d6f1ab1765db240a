// SPDX-License-Identifier: MIT
// kovlog grep: the messages that match, printed whole as they stand in the file.
#include "KOVLogCommand.h"
#include "KOVLogPattern.h"
#include "KOVLogSourceFilter.h"

#include <memory>

namespace {

// Arguments are parsed into one GrepOptions, and only when all of them are good is any input read.
// Each message then goes through Matches, and those that pass have their raw text appended to a
// buffered output. The same GrepOptions lives through the whole run, because its source filter is
// asked again after the loop for the messages it could not decide. The exit status is settled
// last: a failed write or an unopened file gives 3, otherwise it tells whether anything matched.
struct GrepOptions {
    bool m_bAnyType = true;
    bool m_aType[static_cast<int>(KOVLogType::eCount)] = {};
    KOVLogSourceFilter m_Source;
    std::unique_ptr<KOVLogPattern> m_pText;
    KOVLogInputs m_Inputs;
};

// Type words separated by "," or blanks.
bool ParseTypes(const std::string& words, GrepOptions& options)
{
    std::size_t start = 0;
    // Runs of separators give no empty words: in "error,,warning" the first word ends at 5 and the
    // next starts at 7. The last word has end == npos, so substr takes the rest and the next
    // search from npos ends the loop. A value of separators alone sets no type and leaves
    // m_bAnyType as it was.
    while ((start = words.find_first_not_of(", ", start)) != std::string::npos) {
        const std::size_t end = words.find_first_of(", ", start);
        const std::string word = words.substr(start, end - start);
        KOVLogType type;
        if (!KOVLogFindType(word, type))
            return false;
        // Entries are only ever switched on, so a repeated --type adds to the earlier ones.
        options.m_aType[static_cast<int>(type)] = true;
        options.m_bAnyType = false;
        start = end;
    }
    return true;
}

// A later --text replaces the earlier pattern. The pattern is stored before it is compiled, so
// after a false return the options must not be used for matching; ParseOptions returns the usage
// error at once.
bool SetText(const std::string& expression, GrepOptions& options, std::string& error)
{
    options.m_pText.reset(new KOVLogPattern);
    return options.m_pText->Compile(expression, error);
}

// 0 when the options are good, else the usage error's status.
int ParseOptions(const std::vector<std::string>& args, GrepOptions& options)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool takesValue = arg == "--type" || arg == "--source" || arg == "--text";
        if (!takesValue) {
            // 0 means the argument is no input option either, 1 means it was taken, and another
            // value is an exit status to hand on.
            const int taken = KOVLogTakeInput(args, i, options.m_Inputs, true);
            if (taken == 0)
                return KOVLogUsageError("unknown option '" + arg + "'");
            if (taken != 1)
                return taken;
            continue;
        }
        if (i + 1 == args.size())
            return KOVLogUsageError(arg + " needs a value");
        // Stepping i here keeps the value from being read as an option of its own, even when it
        // begins with "--".
        const std::string& value = args[++i];
        if (arg == "--type" && !ParseTypes(value, options))
            return KOVLogUsageError("unknown type in '" + value + "'");
        if (arg == "--source" && !options.m_Source.Add(value))
            return KOVLogUsageError("bad filter items '" + value + "'");
        std::string error;
        if (arg == "--text" && !SetText(value, options, error))
            return KOVLogUsageError("bad regular expression '" + value + "': " + error);
    }
    if (options.m_Inputs.m_aFiles.empty())
        return KOVLogUsageError("grep needs a log file");
    return 0;
}

// Types are alternatives to each other, but type, text and source must all agree. The source
// filter is asked last, so it only sees messages that the other two let through.
bool Matches(const KOVLogRecord& record, GrepOptions& options)
{
    if (!options.m_bAnyType && !options.m_aType[static_cast<int>(record.m_eType)])
        return false;
    if (options.m_pText && !options.m_pText->Search(record.m_sText))
        return false;
    return options.m_Source.Accepts(record);
}

}  // namespace

int KOVLogGrep(const std::vector<std::string>& args)
{
    GrepOptions options;
    if (const int usage = ParseOptions(args, options))
        return usage;
    KOVLogOutput output(stdout);
    unsigned long matched = 0;
    // The raw text is asked for because it is what gets printed. The flush before each wait lets
    // matches in a followed file appear at once instead of staying in the buffer until it fills.
    const int status = KOVLogEachRecord(
        options.m_Inputs,
        [&](const KOVLogRecord& record, const std::string&) {
            if (!Matches(record, options))
                return;
            ++matched;
            output.Append(record.m_sRaw);
        },
        true, [&] { output.Flush(); });
    // The last matches may still be in the buffer, so this flush has to come before the exit
    // status is chosen.
    if (!output.Flush()) {
        std::fprintf(stderr, "kovlog: cannot write the output\n");
        return kKOVLogFailure;
    }
    if (const unsigned long undecided = options.m_Source.Undecided())
        std::fprintf(stderr,
                     "kovlog: %lu message(s) without their context line (written with "
                     "showloc = 0) left out: --source cannot decide them\n",
                     undecided);
    // Only a failure is passed on from the loop. Its status 1 for skipped lines is dropped, since
    // 1 from grep means that nothing matched.
    if (status == kKOVLogFailure)
        return status;
    return matched ? 0 : 1;
}
