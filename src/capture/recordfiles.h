// What every recording's files are made of, whatever their format: a file
// made under a temporary name beside its target and put in its place once
// its start has worked, a file of whole lines that reach the disk in pieces,
// the text beside a recording with room kept for its end facts, and facts
// written one a line with their control characters escaped.
#ifndef LINESCOPE_RECORDFILES_H
#define LINESCOPE_RECORDFILES_H

#include "capture/linebuffer.h"
#include "capture/recordformats.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace recordfiles {

// The longest CSV row: the line's number and time at the most digits a
// 64-bit count takes, and every count at three digits, each after its
// comma, and the row's end.
constexpr std::size_t MaxCountDigits = std::numeric_limits<uint8_t>::digits10 + 1;
constexpr std::size_t MaxNumberDigits = std::numeric_limits<uint64_t>::digits10 + 1;
constexpr std::size_t MaxRowBytes = MaxNumberDigits + 1 + MaxNumberDigits + LineBytes * (1 + MaxCountDigits) + 1;

// "name: the system's reason".
QString Reason(const QString &path, int error);
QByteArray Native(const QString &path);

// Names and values go into text files one a line: a control character in
// them would start a line of its own, so each is written as \n, \t, \r or
// \xNN, and a backslash as two.
QString Escaped(const QString &text);
// Text escaped as above, with every character beyond ASCII as \uNNNN (or
// \UNNNNNNNN beyond the first 65 536), for what must be ASCII.
QString AsciiOnly(const QString &escaped);
// "prefix key: value", both escaped, and the line's end.
QString Fact(const QString &prefix, const QString &key, const QString &value);
QString MetadataText(const RecordingMetadata &metadata, const QString &prefix);
// How a recording ended: end time, duration, mean rate, lines, losses, why.
QString EndFactsText(const RecordingResult &result, const QString &prefix);
QString EndFactsMissing(const QString &path, const QString &reason);
// "a; b" of the reasons there are.
QString Joined(const QString &first, const QString &second);

// The text file beside a recording: name.txt.
QString SidecarPath(const QString &path);
// The sidecar's whole text: what the files are, their format, the start
// facts and, once it has ended, the end facts.
QString SidecarText(const QString &files, const QString &format, const RecordingMetadata &metadata,
                    const RecordingResult *result);

// Why file may not be written, naming it ("\"name\": it is ..."), or an
// empty string: see WhyNotWritable.
QString FileRefusal(const QString &file, int spareNameBytes);

// Writes all of bytes at the file's offset; 0 or the error.
int WriteAll(int fd, const char *bytes, std::size_t size);

// A file made under a temporary name beside its target, put in its place
// once the whole start has worked, with the mode of the file it replaces:
// a start that fails leaves what was there as it was. Only a regular file
// is replaced: the recording's start checks every file before any is made
// (RecordingFilesRefusal), and each is checked again here.
class NewFile
{
public:
    NewFile() = default;
    NewFile(const NewFile &) = delete;
    NewFile &operator=(const NewFile &) = delete;
    ~NewFile();

    QString Create(const QString &path);
    QString Place();
    // In its place, with the file it replaced kept under a name of its own
    // until Settle lets it go or Undo puts it back; a file placed with
    // others (PlaceTogether). Neither does anything to a file not placed so.
    // Both PlaceUndoably and Undo say so when the file replaced could not
    // be put back, and under which name it is kept.
    QString PlaceUndoably();
    QString Undo();
    void Settle();
    void Discard();
    // The data on the disk, then the file closed.
    QString Close();
    // Removed, or its folder: no name leads to it any more.
    bool Removed() const;
    QString RemovedText() const;

    int Fd() const { return m_fd; }
    const QString &Path() const { return m_path; }

private:
    // A name beside the target no file is likely to have.
    QByteArray NameBeside() const;
    // A free name beside the target, made a file with open's flags; the
    // open file, or -1 and errno.
    int OpenFreeName(QByteArray &name, int flags) const;
    // The target's file under a free name beside it: a second link to it
    // where the file system has them, so that the target never goes
    // missing, else the file moved there. No name when there was no file;
    // false and errno when it could not be kept.
    bool KeepOld();
    // The kept file back at the target; an empty string or where it stays.
    QString PutBack();

    QString m_path;
    QByteArray m_target; // what a link at m_path leads to
    QByteArray m_temp;   // empty once in place
    QByteArray m_old;    // what was at m_target, while it may be put back
    bool m_oldMoved = false; // m_old is the file moved there, not a second link
    bool m_undoable = false;
    int m_fd = -1;
};

// Files put in their places one after the other, all or none: when one
// cannot be, those placed before it are undone, so that an earlier
// recording's files stay as they were, together. An empty string or why
// it could not, naming the file, and any earlier file not put back.
template <class... Files>
QString PlaceTogether(Files &...files)
{
    QString reason;
    (... && (reason = files.PlaceUndoably()).isEmpty());
    if (reason.isEmpty()) {
        (files.Settle(), ...);
        return reason;
    }
    // Last first: two names that lead to one file get back, in the end,
    // what was there before either.
    const std::array<std::function<QString()>, sizeof...(files)> undo{[&files] { return files.Undo(); }...};
    for (auto step = undo.rbegin(); step != undo.rend(); ++step)
        reason = Joined(reason, (*step)());
    return reason;
}

// The files written whole beside a recording (FileBeside), on the disk
// under temporary names until they are placed with its own.
class BesideFiles
{
public:
    QString Create(const std::vector<FileBeside> &files);
    QString PlaceUndoably();
    QString Undo();
    void Settle();
    void Discard();

private:
    std::vector<std::unique_ptr<NewFile>> m_files;
};

// The text beside a recording: its start facts, with room kept after them
// that the end facts are written over in place, so that they get there on
// a full disk too.
class Sidecar
{
public:
    QString Begin(const QString &path, const QString &text);
    QString PlaceUndoably() { return m_file.PlaceUndoably(); }
    QString Undo() { return m_file.Undo(); }
    void Settle() { m_file.Settle(); }
    void Discard() { m_file.Discard(); }
    bool Removed() const { return m_file.Removed(); }
    QString RemovedText() const { return m_file.RemovedText(); }
    // The end facts in place of the start's text, then the file closed;
    // an empty string or why they could not be written.
    QString End(const QString &text);
    uint64_t Bytes() const { return m_bytes; }

private:
    NewFile m_file;
    uint64_t m_bytes = 0;
};

// A file that takes whole lines: they wait in a buffer and go to the disk
// together; when a write fails, the file is cut back to the last whole
// line it had, so what is there stays readable, and nothing more is
// written to it.
class LineFile
{
public:
    LineFile();

    QString Open(const QString &path) { return m_file.Create(path); }
    // Made with its header on the disk, under its temporary name; after a
    // failure nothing of it is left.
    QString Begin(const QString &path, const QByteArray &header);
    // Begun, then put in its place.
    QString Start(const QString &path, const QByteArray &header);
    QString Place() { return m_file.Place(); }
    QString PlaceUndoably() { return m_file.PlaceUndoably(); }
    QString Undo() { return m_file.Undo(); }
    void Settle() { m_file.Settle(); }
    void Discard() { m_file.Discard(); }
    const QString &Path() const { return m_file.Path(); }

    // Room for one row of at most MaxRowBytes at the end of the buffer;
    // Line then keeps it.
    char *Space() { return m_buffer.data() + m_used; }
    QString Line(std::size_t bytes, uint64_t number);
    // A line's row of any length, kept whole.
    QString Row(std::string_view row, uint64_t number);
    // Text that is no line, in row-sized pieces.
    QString Append(const QByteArray &text);
    // What waits to the disk, once the file was found still there.
    QString Flush();
    QString Close();

    bool Removed() const { return m_removed; }
    uint64_t Saved() const { return m_removed ? 0 : m_saved; }
    // The buffer's first line, or the one after the last on the disk.
    uint64_t FirstUnsaved() const { return m_removed ? 0 : m_firstInBuffer; }
    uint64_t Bytes() const { return uint64_t(m_onDisk); }

private:
    QString Keep(std::size_t bytes);

    NewFile m_file;
    std::vector<char> m_buffer;
    std::size_t m_used = 0;
    std::size_t m_lines = 0;
    off_t m_onDisk = 0;
    uint64_t m_saved = 0;
    uint64_t m_firstInBuffer = 0;
    uint64_t m_next = 0;
    bool m_removed = false;
    QString m_failure;
};

// What every format on a LineFile shares.
class LineFileWriter : public FormatWriter
{
public:
    QString Flush() override { return m_file.Flush(); }
    uint64_t Saved() const override { return m_file.Saved(); }
    uint64_t FirstUnsaved() const override { return m_file.FirstUnsaved(); }
    bool FilesKept() const override { return !m_file.Removed(); }
    uint64_t BytesWritten() const override { return m_file.Bytes(); }

protected:
    LineFile m_file;
};

} // namespace recordfiles

#endif
