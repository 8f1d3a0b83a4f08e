// TIFF recordings: one file of pages of N lines each, 8-bit grey, read by
// the image tools line-scan users keep their images in, and the text
// beside it with the start and end facts as for raw (name.tiff.txt); and a
// grabbed image of lines saved as one such page.
#ifndef LINESCOPE_TIFFWRITER_H
#define LINESCOPE_TIFFWRITER_H

#include "capture/recordformats.h"

#include <QImage>

#include <cstdint>
#include <memory>
#include <vector>

// Whether a recording of at most mostLines lines (0: no bound) in pages of
// pageLines may grow past what classic TIFF's 32-bit offsets reach.
bool NeedsBigTiff(uint64_t mostLines, int pageLines);

// A recording's writer of pages of pageLines lines (kept within the bounds
// above); BigTIFF when asked for; besides placed with its files.
std::unique_ptr<FormatWriter> MakeTiffWriter(const QString &path, int pageLines, bool bigTiff,
                                             const std::vector<FileBeside> &besides = {});

// A grey image 102 pixels wide, one row a line, as one page: written
// beside path and put in its place only once all of it is on the disk, so
// that a failure leaves what was there as it was. An empty string, or a
// message that names the file and the reason.
QString SaveTiffImage(const QString &path, const QImage &image, const RecordingMetadata &facts);

#endif
