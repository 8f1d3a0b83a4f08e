// What linescope-record is asked to do, read from its command line.
#ifndef LINESCOPE_RECORD_OPTIONS_H
#define LINESCOPE_RECORD_OPTIONS_H

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

// The program's exit codes, as its manual page lists them.
enum ExitCode : int {
    ExitDone = 0,     // the recording ended at its limit, files whole
    ExitUsage = 1,    // a bad option or value; nothing was touched
    ExitCamera = 2,   // no such camera, a refused setting, an unplugged camera
    ExitFile = 3,     // a file was refused or could not be written (the files are whole up to it)
    ExitSignal = 4,   // ended by Ctrl+C, SIGTERM or SIGHUP, files whole
    ExitNetwork = 5,  // the publishing address could not be bound
};

// The camera's modes as the library numbers them, with the words the
// option takes and the names a recording states.
struct ModeChoice {
    const char *word;
    uint8_t number;
    const char *name;
};
extern const ModeChoice ModeChoices[3];

struct RecordOptions {
    bool list = false;
    bool quiet = false;
    bool replace = false; // an earlier recording's files may go
    QString camera; // an index or a serial number; empty: the first camera
    std::optional<uint8_t> mode;
    std::optional<uint32_t> integration;
    std::optional<uint8_t> gain;
    std::optional<int> offset;
    uint64_t lines = 0;   // 0: no limit
    uint64_t seconds = 0; // 0: no limit
    QString publish;      // empty: nothing is published
    QString file;
};

// What the command line asks for, or the text that tells what is wrong
// with it (the option and what it takes). --help and --version print and
// end the program, as QCommandLineParser does.
struct ParsedOptions {
    RecordOptions options;
    QString error;
};
ParsedOptions ParseOptions(const QStringList &arguments);

#endif
