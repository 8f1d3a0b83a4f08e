#include "measure/measuresfile.h"

#include "capture/recordfiles.h"
#include "core/linefacts.h"
#include "core/seencamera.h"
#include "core/texts.h"
#include "measure/measurestap.h"

#include <string>

namespace {

QString RegionText(const core::MeasureSettings &settings)
{
    const core::Region region = settings.region.Normalised();
    return QString("pixels %1 to %2").arg(region.from).arg(region.to);
}

// One fact a line, escaped as in the recordings' files: a newline in a
// camera's text cannot start a line of its own.
std::string FactsText(const RecordingMetadata &facts)
{
    return recordfiles::MetadataText(facts, "# ").toStdString();
}

// A file made beside its target and put in its place once its header is
// there, whose rows reach the disk whole at each flush and are synced at
// the end; a removed file or folder is noticed, a failed write cut back
// to the last whole row.
class MeasuresWriter : public recordfiles::LineFileWriter
{
public:
    MeasuresWriter(const QString &path, const core::MeasureSettings &settings, const MeasuresCorrection &correction)
        : m_path(path), m_settings(settings), m_correction(correction)
    {}

    QString Begin(const RecordingMetadata &metadata) override
    {
        const std::string header = "# linescope measures\n" + FactsText(metadata)
                                   + "# micros: time since the start when the reader took the line\n" + core::CsvHeader();
        return m_file.Start(m_path, QByteArray::fromStdString(header));
    }

    QString Add(uint64_t number, uint64_t micros, const uint8_t *line) override
    {
        m_row.clear();
        core::AppendCsvRow(m_row, core::RowOfLine(number, int64_t(micros), MeasureCounts(line, m_settings, m_correction, m_corrected)));
        return m_file.Row(m_row, number);
    }

    QString End(const RecordingResult &) override { return m_file.Close(); }

private:
    QString m_path;
    core::MeasureSettings m_settings;
    MeasuresCorrection m_correction;
    LineValues m_corrected{};
    std::string m_row; // kept from line to line: its room is taken once
};

} // namespace

RecordingMetadata MeasuresFacts(const QString &timeName, const QDateTime &time, const core::MeasureSettings &settings,
                                const MeasuresCorrection &correction)
{
    RecordingMetadata facts{{timeName, TimeText(time)}};
    const CameraSettings &seen = SeenCamera.Current;
    for (auto &fact : CameraFacts(seen, ModeName(seen.Mode)))
        facts.push_back(std::move(fact));
    facts.push_back({"region", RegionText(settings)});
    facts.push_back({"position", settings.extremum == core::Extremum::Peak ? "of the highest pixel" : "of the lowest pixel"});
    facts.push_back({"centroid level", QString::number(settings.centroidLevel)});
    facts.push_back({"edge", QString("%1 through %2").arg(settings.edgeSlope == core::Slope::Rising ? "rising" : "falling").arg(settings.edgeLevel)});
    facts.push_back({"corrected", correction.Text()});
    return facts;
}

QByteArray TrendCsv(const RecordingMetadata &facts, const core::TrendHistory &history)
{
    std::string text = "# linescope trend\n" + FactsText(facts)
                       + "# rows: every line kept, after the 10 ms kept before them as their mean, least and greatest\n"
                       + core::CsvHeader();
    history.Rows([&](const core::TrendRow &row) { core::AppendCsvRow(text, row); });
    return QByteArray::fromStdString(text);
}

std::unique_ptr<FormatWriter> MakeMeasuresWriter(const QString &path, const core::MeasureSettings &settings,
                                                 const MeasuresCorrection &correction)
{
    return std::make_unique<MeasuresWriter>(path, settings, correction);
}
