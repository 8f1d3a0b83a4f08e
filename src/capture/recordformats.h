// The file formats a recording can take, and the one table that names
// them: what the file dialog offers, what a name's extension chooses, what
// a line costs on the disk and which writer puts it there.
#ifndef LINESCOPE_RECORDFORMATS_H
#define LINESCOPE_RECORDFORMATS_H

#include <QFileInfo>
#include <QString>

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

// What a recording says about itself at its start: the camera, its
// settings, the start time.
using RecordingMetadata = std::vector<std::pair<QString, QString>>;

// How a recording ended, for the one who started it.
struct RecordingResult {
    enum Ending { Stopped, LimitReached, Failed };
    Ending ending = Stopped;
    uint64_t recorded = 0; // lines in the files
    uint64_t lost = 0;     // lines that found the recording's buffer full
    uint64_t taken = 0;    // lines the reader took since the start
    QString error;         // with Failed: what went wrong, naming the file
    uint64_t firstUnsaved = 0; // with Failed: data from this line number on is not in the files
};

// One file format. The writer thread alone calls it, line by line; each
// call returns an empty string or the reason it failed, naming the file.
// After a failure what it wrote before stays readable: whole lines, whole
// parts.
class FormatWriter
{
public:
    virtual ~FormatWriter() = default;
    virtual QString Begin(const RecordingMetadata &metadata) = 0;
    // number counts every line taken since the start; micros is the time
    // since the start at which the reader took it.
    virtual QString Add(uint64_t number, uint64_t micros, const uint8_t *line) = 0;
    // Puts what is held back into the files, while the lines pause.
    virtual QString Flush() = 0;
    virtual QString End(const RecordingResult &result) = 0;
    // Lines safely in the files, and the number of the first line that is
    // not (yet) there.
    virtual uint64_t Saved() const = 0;
    virtual uint64_t FirstUnsaved() const = 0;
};

// Rows a PNG part holds unless asked otherwise.
constexpr int DefaultPartRows = 65535;

// Lines a TIFF page may hold: below 100 the cost a line and the file's
// size grow fast; above 16 000 common image tools refuse the page.
constexpr int MinPageLines = 100;
constexpr int MaxPageLines = 16000;
constexpr int DefaultPageLines = MaxPageLines;

// What a recording's choices ask of its writer.
struct WriterShape {
    int partRows = DefaultPartRows;   // a PNG part's rows
    int pageLines = DefaultPageLines; // a TIFF page's lines
    uint64_t mostLines = 0;           // the most the limits let in; 0: no bound
};

struct RecordFormat {
    const char *suffix; // lower case, without the dot
    const char *filter; // the file dialog's entry
    // What one line takes on the disk, for the free-space check; where
    // the digits of its counts decide, the most it can take.
    uint64_t bytesPerLine;
    // A PNG recording goes into parts name-0001.png, ... of at most
    // partRows rows each, a TIFF one into pages of pageLines lines.
    std::unique_ptr<FormatWriter> (*makeWriter)(const QString &path, const WriterShape &shape);
    // The files a recording at this path writes, for the user to be told.
    QString (*filesText)(const QFileInfo &path);
};

// The formats in the order the file dialog offers them; the first is the
// default.
std::span<const RecordFormat> RecordFormats();
// The format the file name's extension asks for, in any case; null for
// any other.
const RecordFormat *FormatOfPath(const QString &path);
// The format a file dialog's entry offers; the default for any other.
const RecordFormat &FormatOfFilter(const QString &filter);
// Every format's entry, for the file dialog.
QString RecordFilters();
// ".raw, .csv, .png or .tiff", for a refusal.
QString RecordSuffixesText();

// The writer the path's extension asks for; null for any other.
std::unique_ptr<FormatWriter> MakeFormatWriter(const QString &path, const WriterShape &shape = {});

#endif
