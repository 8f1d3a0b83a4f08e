// The measures as files: "Save trend…" writes what the history keeps,
// "Record measures…" every line's measures while it runs, on the
// recorder's writer thread. Both begin with the facts of a saved frame
// (the time, the camera and its settings) and how the lines were measured.
#ifndef LINESCOPE_MEASURESFILE_H
#define LINESCOPE_MEASURESFILE_H

#include "capture/recordformats.h"
#include "chart/framestats.h"
#include "core/linemeasures.h"
#include "core/trendhistory.h"
#include "measure/measurestap.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

// The time under the name given, the camera as last seen, and the
// measures' settings and correction.
RecordingMetadata MeasuresFacts(const QString &timeName, const QDateTime &time, const core::MeasureSettings &settings,
                                const MeasuresCorrection &correction);

// "#" lines with the facts, the columns' names, then every row kept.
QByteArray TrendCsv(const RecordingMetadata &facts, const core::TrendHistory &history);

// Measures each line as it comes, corrected so, into a CSV of one row a line.
std::unique_ptr<FormatWriter> MakeMeasuresWriter(const QString &path, const core::MeasureSettings &settings,
                                                 const MeasuresCorrection &correction);

#endif
