// One run of linescope-record: the camera opened and set, every line into
// the recording (and onto the network when asked), until a limit, a signal,
// a fault or a lost camera ends it with whole files.
#ifndef LINESCOPE_RECORD_SESSION_H
#define LINESCOPE_RECORD_SESSION_H

#include "capture/linebuffer.h"
#include "capture/publisher.h"
#include "capture/recorder.h"
#include "record/linereader.h"
#include "record/options.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

// Lists the cameras, a line each: index, product and serial, apart by tabs.
int ListCameras();

class RecordSession : public QObject
{
    Q_OBJECT

public:
    explicit RecordSession(const RecordOptions &options, QObject *parent = nullptr);
    ~RecordSession() override;

    // Checks the files, opens the camera, writes its settings and starts
    // recording. The exit code when that failed (all is closed again, every
    // file there left as it was), or nothing: then Finished comes.
    std::optional<int> Start();
    // The first ends the recording once the lines taken are written, the
    // second at once.
    void EndBySignal(int signal);

signals:
    void Finished(int exitCode);

private:
    int Fail(ExitCode code, const QString &text);
    std::optional<int> SelectCamera(int32_t &index);
    QString FilesRefusal() const;
    QString OpenCamera(int32_t index);
    QString WriteSettings();
    void ReadSettings();
    void CloseCamera();
    void StopFor(ExitCode code, const QString &why);
    void CheckCamera();
    void ShowProgress();
    QString ProgressText() const;
    void Ended(const RecordingResult &result);

    RecordOptions m_options;
    LineBuffer m_lines;
    LineReader m_reader{m_lines};
    std::unique_ptr<Publisher> m_publisher;
    std::unique_ptr<Recorder> m_recorder;
    bool m_cameraOpen = false;
    uint32_t m_packetBytes = LinePixels; // of the packets the library takes
    bool m_onTerminal = false;
    uint64_t m_startMicros = 0;
    int m_signals = 0;
    std::optional<ExitCode> m_stopCode; // set by the first reason to end
    QString m_cameraLost; // the library's text once the camera stopped answering
    QTimer m_progress;
    QTimer m_cameraCheck;
};

#endif
