#pragma once
// qelctl's exit statuses, one table for every verb. Scripts depend on these numbers: never
// renumber one, only add.
namespace qel::cli {

enum ExitStatus : int {
    ExitOk = 0,
    // 1 to 10: the link result of a failed exchange with the decoder (its number as is).
    ExitDifferences = 11,   // diff: the file and the decoder differ
    ExitCancelled = 12,     // a question answered No or Cancel, or interrupted by a signal
    ExitVerifyFailed = 13,  // send: the read-back differs from what was written
    ExitRefused = 14,       // stopped before writing: the file does not fit the decoder, or the type is needed
    ExitUsersBlanked = 15,  // send: a code in two slots; the decoder kept it in one, the other is empty
    ExitUsage = 64,         // unknown option, missing value, surplus argument
    ExitNotSettings = 65,   // the input is not a settings file, or (send) a damaged one, or (import) rows skipped
    ExitCannotRead = 66,    // the input cannot be read
    ExitCannotWrite = 73,   // an output (file, standard output, backup) cannot be written
    ExitHelperMissing = 127, // qelctl-gui, which runs print, is not beside qelctl (as a shell's missing command)
};

// The table as "qelctl --help" and the help topic show it.
struct ExitStatusLine {
    const char *Status;
    const char *Meaning;
};
inline constexpr ExitStatusLine ExitStatusTable[] = {
    {"0", "success"},
    {"1", "no response from the interface module or the decoder"},
    {"2", "the decoder refused the login (wrong management code) or the read"},
    {"3", "an unexpected reply from the decoder"},
    {"4", "a memory block failed its checksum twice or came incomplete"},
    {"5", "writing a user failed"},
    {"6", "writing a setting failed"},
    {"7", "the port could not be opened"},
    {"10", "settings alone cannot be sent to a series-1 decoder"},
    {"11", "diff: the file and the decoder differ"},
    {"12", "cancelled: a question answered No or Cancel, or interrupted"},
    {"13", "send: the read-back differs from what was written"},
    {"14", "stopped before writing or reading: the file does not fit the decoder, or its type is needed"},
    {"15", "send: a code in more than one slot; the decoder kept it in one, the others are left blank"},
    {"64", "usage error: unknown option, missing value, surplus or missing argument"},
    {"65", "the input is not a settings file, or send: it holds lines that could not be used as written,\n"
           "       or import: rows of the CSV were skipped"}, // the help text lines up the second line
    {"66", "the input cannot be read"},
    {"73", "an output cannot be written"},
    {"127", "print: qelctl-gui, the part of the installation that draws the report, is missing"},
};

} // namespace qel::cli
