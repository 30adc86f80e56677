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
    ExitUsage = 64,         // unknown option, missing value, surplus argument
    ExitNotSettings = 65,   // the input is not a settings file
    ExitCannotRead = 66,    // the input cannot be read
    ExitCannotWrite = 73,   // an output (file, standard output, backup) cannot be written
};

} // namespace qel::cli
