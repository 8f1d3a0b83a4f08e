// The file formats a recording can take, and the one table that names
// them: what the file dialog offers, what a name's extension chooses, what
// a line costs on the disk and which writer puts it there.
#ifndef LINESCOPE_RECORDFORMATS_H
#define LINESCOPE_RECORDFORMATS_H

#include <QByteArray>
#include <QDateTime>
#include <QFileInfo>
#include <QString>
#include <QStringList>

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
    bool filesKept = true;     // with Failed: what was written before is still there
    QString why;               // with Stopped: why the program ended it; empty when the user did
    QDateTime endedAt;
    uint64_t durationMicros = 0;
    uint64_t pipeRanFull = 0;  // times the camera library's pipe was found full meanwhile
};

// How the recording ended, in words: "stopped", the limit, the program's
// reason, or the fault.
QString EndingText(const RecordingResult &result);
// "the camera library's pipe ran full N times: lines may be missing there",
// or nothing while it never did.
QString PipeRanFullText(uint64_t times);

// One file format. The writer thread alone calls it, line by line; each
// call returns an empty string or the reason it failed, naming the file.
// After a failure what it wrote before stays readable, whole lines and
// whole parts, unless the files were removed (FilesKept).
class FormatWriter
{
public:
    virtual ~FormatWriter() = default;
    virtual QString Begin(const RecordingMetadata &metadata) = 0;
    // number counts every line taken since the start; micros is the time
    // since the start at which the reader took it.
    virtual QString Add(uint64_t number, uint64_t micros, const uint8_t *line) = 0;
    // Puts what is held back into the files and looks whether they are
    // still there; the recorder calls it at least once a second.
    virtual QString Flush() = 0;
    virtual QString End(const RecordingResult &result) = 0;
    // Lines safely in the files, and the number of the first line that is
    // not (yet) there.
    virtual uint64_t Saved() const = 0;
    virtual uint64_t FirstUnsaved() const = 0;
    // False once the files were found removed: the lines are gone.
    virtual bool FilesKept() const { return true; }
    // What a start that worked left undone, for the user; set by Begin.
    virtual QString StartNote() const { return {}; }
    // What the writer has put into its files so far (those of
    // RecordingBytesOnDisk), in bytes; 0 when it does not tell.
    virtual uint64_t BytesWritten() const { return 0; }
};

// Rows a PNG part holds unless asked otherwise: the most Debian's
// ImageMagick opens (its policy allows 16 000), so that viewers open them.
constexpr int DefaultPartRows = 16000;

// Lines a TIFF page may hold: below 100 the cost a line and the file's
// size grow fast; above 16 000 common image tools refuse the page.
constexpr int MinPageLines = 100;
constexpr int MaxPageLines = 16000;
constexpr int DefaultPageLines = MaxPageLines;

// A file written whole beside a recording (the calibration in use).
struct FileBeside {
    QString path;
    QByteArray bytes;
};

// What a recording's choices ask of its writer.
struct WriterShape {
    int partRows = DefaultPartRows;   // a PNG part's rows
    int pageLines = DefaultPageLines; // a TIFF page's lines
    uint64_t mostLines = 0;           // the most the limits let in; 0: no bound
    // Made with the recording's own files at its start, under temporary
    // names, and put in their places with them: a refused start leaves
    // what was there.
    std::vector<FileBeside> besides{};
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
    // The files it makes at its start, under names of their own.
    QStringList (*startFiles)(const QString &path);
    // Whether it writes numbered parts beside them as it goes.
    bool inParts;
    // Whether it holds pages of a length the user chooses (pageLines).
    bool inPages;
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

// The name of a PNG recording's part number n (from 1).
QString PartPath(const QString &path, int n);

// The files a recording into path would replace or leave beside its own
// (an earlier recording's parts), links, device nodes, FIFOs and sockets
// too; none for a name no format takes. besides are the files written
// beside the recording once it has started (the calibration in use): they
// count as the recording's own.
QStringList ExistingRecordingFiles(const QString &path, const QStringList &besides = {});
// Why a recording into path, with the files besides, may not write its
// files, naming the file, or an empty string: only regular files are
// replaced, in folders that take files, under names with room for the
// temporary names beside them.
QString RecordingFilesRefusal(const QString &path, const QStringList &besides = {});
// What the files of a recording into path (its file, sidecar and parts)
// hold on the disk now, in bytes: for CSV, whose rows differ in length,
// and for lines still held back, no count of lines tells it. It lists the
// folder: while the recording runs, its writer's BytesWritten costs less.
uint64_t RecordingBytesOnDisk(const QString &path);

// The writer the path's extension asks for; null for any other.
std::unique_ptr<FormatWriter> MakeFormatWriter(const QString &path, const WriterShape &shape = {});

#endif
