#include "measure/measuresfile.h"

#include "core/linefacts.h"
#include "core/seencamera.h"
#include "core/texts.h"
#include "measure/measurestap.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

QString RegionText(const core::MeasureSettings &settings)
{
    const core::Region region = settings.region.Normalised();
    return QString("pixels %1 to %2").arg(region.from).arg(region.to);
}

std::string FactsText(const RecordingMetadata &facts)
{
    QString text;
    for (const auto &[name, value] : facts)
        text += "# " + name + ": " + value + '\n';
    return text.toStdString();
}

// Rows wait in memory and go to the disk in pieces of this size.
constexpr std::size_t FlushBytes = 64 * 1024;

class MeasuresWriter : public FormatWriter
{
public:
    MeasuresWriter(const QString &path, const core::MeasureSettings &settings, const MeasuresCorrection &correction)
        : m_path(path), m_settings(settings), m_correction(correction)
    {
        m_pending.reserve(2 * FlushBytes);
    }
    ~MeasuresWriter() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    QString Begin(const RecordingMetadata &metadata) override
    {
        m_fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (m_fd < 0)
            return Reason(errno);
        m_pending = "# linescope measures\n" + FactsText(metadata)
                    + "# micros: time since the start when the reader took the line\n" + core::CsvHeader();
        return Flush();
    }

    QString Add(uint64_t number, uint64_t micros, const uint8_t *line) override
    {
        if (m_lines == 0)
            m_firstPending = number;
        ++m_lines;
        m_next = number + 1;
        core::AppendCsvRow(m_pending, core::RowOfLine(number, int64_t(micros), MeasureCounts(line, m_settings, m_correction, m_corrected)));
        return m_pending.size() >= FlushBytes ? Flush() : QString();
    }

    // A failed write is cut back to the rows whole before it.
    QString Flush() override
    {
        if (!m_failure.isEmpty())
            return m_failure;
        std::size_t done = 0;
        while (done < m_pending.size()) {
            const ssize_t wrote = ::write(m_fd, m_pending.data() + done, m_pending.size() - done);
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0) {
                m_failure = Reason(wrote < 0 ? errno : ENOSPC);
                if (::ftruncate(m_fd, m_onDisk) != 0)
                    m_failure += "; " + Reason(errno);
                return m_failure;
            }
            done += std::size_t(wrote);
        }
        m_onDisk += off_t(m_pending.size());
        m_pending.clear();
        m_saved += m_lines;
        m_lines = 0;
        m_firstPending = m_next;
        return {};
    }

    QString End(const RecordingResult &) override
    {
        QString reason = Flush();
        if (::close(m_fd) != 0 && reason.isEmpty())
            reason = Reason(errno);
        m_fd = -1;
        return reason;
    }

    uint64_t Saved() const override { return m_saved; }
    uint64_t FirstUnsaved() const override { return m_firstPending; }

private:
    QString Reason(int error) const { return QString("%1: %2").arg(QFileInfo(m_path).fileName(), QString::fromLocal8Bit(std::strerror(error))); }

    QString m_path;
    core::MeasureSettings m_settings;
    MeasuresCorrection m_correction;
    LineValues m_corrected{};
    int m_fd = -1;
    std::string m_pending;
    off_t m_onDisk = 0;
    uint64_t m_lines = 0;
    uint64_t m_saved = 0;
    uint64_t m_firstPending = 0;
    uint64_t m_next = 0;
    QString m_failure;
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
