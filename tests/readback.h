// Reading a recording back and checking it against the stand-in's test
// pattern: every line whole, in order, none missing, none twice. Needs no
// window: the recorder's own tests and linescope-record's use it too.
#ifndef LINESCOPE_READBACK_H
#define LINESCOPE_READBACK_H

#include "capture/linebuffer.h"
#include "test_pattern.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QStringList>
#include <QTest>

#include <tiffio.h>

#include <optional>
#include <vector>

// The lines a recording holds, as it was written, for one check.
struct ReadBack {
    std::vector<std::vector<uint8_t>> lines;
    // Runs parallel to lines: entry i is the number of lines[i]. The readers push to both for each
    // line they accept.
    std::vector<uint64_t> numbers; // CSV's line column; for the others 0, 1, ...
    std::vector<uint64_t> micros;  // CSV's only
    QStringList comments;          // CSV's header lines, the raw text file, the first PNG part's texts or TIFF page's description
    // Empty means the file was read whole. A reader that meets a fault sets this and still hands
    // back the lines it got before it.
    QString problem;               // what kept the file from being read whole
};

// A file that cannot be opened gives no lines but a problem, so ExpectUnbrokenPattern fails on the
// message even when zero lines were expected.
inline ReadBack Unreadable(const QString &path)
{
    ReadBack back;
    back.problem = "cannot open " + path;
    return back;
}

inline ReadBack ReadRaw(const QString &path)
{
    ReadBack back;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Unreadable(path);
    const QByteArray bytes = file.readAll();
    // A cut recording is noted but still read: a file of two and a half lines gives two lines and
    // a problem.
    if (bytes.size() % int(LineBytes) != 0)
        back.problem = QString("size %1 is no whole number of lines").arg(bytes.size());
    for (int at = 0; at + int(LineBytes) <= bytes.size(); at += int(LineBytes)) {
        back.lines.emplace_back(bytes.begin() + at, bytes.begin() + at + LineBytes);
        // The size is taken before the push, so the first line gets 0, the second 1 and so on.
        back.numbers.push_back(back.numbers.size());
    }
    // The text file lies beside the recording with .txt added to the whole name: lines.raw has
    // lines.raw.txt. Without it comments stay empty, which is no problem here.
    QFile text(path + ".txt");
    if (text.open(QIODevice::ReadOnly))
        back.comments = QString::fromUtf8(text.readAll()).split('\n');
    return back;
}

inline ReadBack ReadCsv(const QString &path)
{
    ReadBack back;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Unreadable(path);
    const QByteArray bytes = file.readAll();
    // A whole file ends its last row with a newline. Without one, the last number might have lost
    // digits and still parse, so the field count alone would not show the cut.
    if (!bytes.isEmpty() && !bytes.endsWith('\n'))
        back.problem = "the last row is cut";
    bool headerSeen = false;
    // The newline at the end makes split give an empty last piece, which the check for empty rows
    // drops.
    for (const QByteArray &row : bytes.split('\n')) {
        if (row.isEmpty())
            continue;
        if (row.startsWith('#')) {
            back.comments << QString::fromUtf8(row);
            continue;
        }
        // The first row that is neither empty nor a comment must be the column header. It is used
        // up even when it is wrong, and reading goes on with the problem noted.
        if (!headerSeen) {
            headerSeen = true;
            if (!row.startsWith("line,micros,p0,") || !row.endsWith(",p101"))
                back.problem = "no column header";
            continue;
        }
        const QList<QByteArray> fields = row.split(',');
        // The line number and the time come before the pixels, so pixel p is field 2 + p. The
        // check keeps the indexing below inside the row.
        if (fields.size() != 2 + int(LineBytes)) {
            back.problem = QString("a row of %1 fields").arg(fields.size());
            break;
        }
        back.numbers.push_back(fields[0].toULongLong());
        back.micros.push_back(fields[1].toULongLong());
        std::vector<uint8_t> line;
        for (int p = 0; p < int(LineBytes); ++p)
            line.push_back(uint8_t(fields[2 + p].toUInt()));
        back.lines.push_back(std::move(line));
    }
    return back;
}

// name.png stands for name-0001.png, name-0002.png, ...
inline ReadBack ReadPngParts(const QString &path, QList<int> *heights = nullptr)
{
    ReadBack back;
    // Cuts the four characters of ".png": lines.png gives the base lines, and part 1 is
    // lines-0001.png.
    const QString base = path.left(path.size() - 4);
    // Counts up until a part is missing, so a gap in the numbering ends the reading there. With no
    // part at all the result is empty and has no problem; the caller's expected line count has to
    // catch that.
    for (int part = 1;; ++part) {
        const QString name = base + QString("-%1.png").arg(part, 4, 10, QChar('0'));
        if (!QFile::exists(name))
            break;
        QImage image(name);
        if (image.isNull() || image.width() != int(LineBytes)) {
            back.problem = "cannot read " + name;
            break;
        }
        if (heights)
            *heights << image.height();
        if (part == 1)
            for (const QString &key : image.textKeys())
                back.comments << key + ": " + image.text(key);
        // One byte for each pixel from here on, whatever depth the file was loaded as. Scan lines
        // are padded to a multiple of four bytes, so only the first LineBytes of each are copied.
        image = image.convertToFormat(QImage::Format_Grayscale8);
        for (int row = 0; row < image.height(); ++row) {
            back.lines.emplace_back(image.constScanLine(row), image.constScanLine(row) + LineBytes);
            back.numbers.push_back(back.numbers.size());
        }
    }
    return back;
}

// Every page libtiff finds; the first page's description as comments.
inline ReadBack ReadTiffPages(const QString &path, QList<int> *heights = nullptr)
{
    ReadBack back;
    // This is set for the whole process, not just for this file, and is not put back. Errors still
    // go to libtiff's error handler.
    TIFFSetWarningHandler(nullptr);
    TIFF *tiff = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tiff)
        return Unreadable(path);
    for (;;) {
        uint32_t width = 0, length = 0;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &length);
        // The scan line size is checked as well as the width, since TIFFReadScanline writes that
        // many bytes into a buffer of LineBytes. A page with more bits or samples for each pixel
        // would overrun it.
        if (width != LineBytes || TIFFScanlineSize(tiff) != tmsize_t(LineBytes)) {
            back.problem = QString("a page of %1 pixels").arg(width);
            break;
        }
        const char *description = nullptr;
        // No lines yet means the first page. The description belongs to libtiff and is gone after
        // TIFFClose, so it is copied into strings here.
        if (back.lines.empty() && TIFFGetField(tiff, TIFFTAG_IMAGEDESCRIPTION, &description) && description)
            back.comments = QString::fromLatin1(description).split('\n');
        if (heights)
            *heights << int(length);
        std::vector<uint8_t> line(LineBytes);
        for (uint32_t row = 0; row < length; ++row) {
            // This break leaves only the row loop; the problem it sets then ends the page loop
            // below. Rows read before it are kept.
            if (TIFFReadScanline(tiff, line.data(), row) != 1) {
                back.problem = QString("row %1 of a page unreadable").arg(row);
                break;
            }
            back.lines.push_back(line);
            back.numbers.push_back(back.numbers.size());
        }
        // The last page's link is 0; any other that leads nowhere readable
        // is a fault.
        if (!back.problem.isEmpty() || TIFFLastDirectory(tiff))
            break;
        if (!TIFFReadDirectory(tiff))
            back.problem = "a page's directory cannot be read";
    }
    // Each way out of the page loop comes through here, so the file is closed after a fault too.
    TIFFClose(tiff);
    return back;
}

// The ending picks the reader and is matched in lower case only. Any other name is taken as the
// base of PNG parts.
inline ReadBack ReadRecording(const QString &path)
{
    if (path.endsWith(".raw"))
        return ReadRaw(path);
    if (path.endsWith(".csv"))
        return ReadCsv(path);
    if (path.endsWith(".tiff"))
        return ReadTiffPages(path);
    return ReadPngParts(path);
}

// Every line a pattern line, numbered on from the first without a gap, and
// the recording's own numbers counting with them.
inline void ExpectUnbrokenPattern(const ReadBack &back, size_t expectedLines)
{
    // The QtTest macros return from this function only. After a failure the calling test goes on,
    // so it must not rely on the recording having passed.
    QVERIFY2(back.problem.isEmpty(), qPrintable(back.problem));
    QCOMPARE(back.lines.size(), expectedLines);
    if (back.lines.empty())
        return;
    const auto first = vxsim::pattern_line_number(back.lines[0].data());
    QVERIFY2(first, "the first line is no pattern line");
    for (size_t i = 0; i < back.lines.size(); ++i) {
        const auto number = vxsim::pattern_line_number(back.lines[i].data());
        if (number != std::optional<uint32_t>(*first + uint32_t(i)))
            QFAIL(qPrintable(QString("line %1 carries %2, not %3")
                                 .arg(i)
                                 .arg(number ? QString::number(*number) : "no number")
                                 .arg(*first + i)));
        QCOMPARE(back.numbers[i], uint64_t(i));
    }
    // Only a CSV fills micros; for the other formats the loop does not run. Equal times are
    // allowed, a step back is not.
    for (size_t i = 1; i < back.micros.size(); ++i)
        QVERIFY(back.micros[i] >= back.micros[i - 1]);
}

#endif
