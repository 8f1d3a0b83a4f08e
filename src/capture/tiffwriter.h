// TIFF recordings: one file of pages of N lines each, 8-bit grey, read by
// the image tools line-scan users keep their images in.
#ifndef LINESCOPE_TIFFWRITER_H
#define LINESCOPE_TIFFWRITER_H

#include "capture/recordformats.h"

#include <cstdint>
#include <memory>

// Whether a recording of at most mostLines lines (0: no bound) in pages of
// pageLines may grow past what classic TIFF's 32-bit offsets reach.
bool NeedsBigTiff(uint64_t mostLines, int pageLines);

// A writer of pages of pageLines lines (kept within the bounds above);
// BigTIFF when asked for.
std::unique_ptr<FormatWriter> MakeTiffWriter(const QString &path, int pageLines, bool bigTiff);

#endif
