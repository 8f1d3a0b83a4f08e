// linescope-record as a user starts it: on the stand-in numbering its lines,
// with no display at all, looked at through its files, its words, its exit
// code and the lines it publishes.
#include "filekinds.h"
#include "readback.h"

#include "core/texts.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <zmq.hpp>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

struct Run {
    // Stays -1 when the program crashed or did not end in time, so a comparison with any of the
    // expected codes fails.
    int exitCode = -1;
    QString out;
    QString err;
};

// Nothing of a display: no X, no Wayland, no platform plugin asked for.
QProcessEnvironment NoDisplay(const QStringList &extra)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(name);
    environment.insert("VX7406SIM_PATTERN", "sequence");
    // Qt 6.8 warns first thing on a locale that is not UTF-8 (a bare C one,
    // as in a fresh system or a service): the program's own words would no
    // longer come first.
    environment.insert("LC_ALL", "C.UTF-8");
    for (const QString &pair : extra)
        environment.insert(pair.section('=', 0, 0), pair.section('=', 1));
    return environment;
}

// The program and its arguments as they are started.
QStringList Command(const QStringList &arguments)
{
    return QStringList{LINESCOPE_RECORD} << arguments;
}

// Starts the program inside the test's folder, so that relative file names land there. A failed
// start returns from here only and the caller goes on; Finish then finds no running process.
void Begin(QProcess &process, const QStringList &arguments, const QStringList &environment, const QString &folder)
{
    process.setProcessEnvironment(NoDisplay(environment));
    process.setWorkingDirectory(folder);
    const QStringList command = Command(arguments);
    process.start(command.first(), command.mid(1));
    QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
}

// Waits up to 30 seconds and collects what the program wrote. After a time-out the result keeps
// its default exit code and empty texts, and the process is still running; it ends when its
// QProcess is destroyed.
Run Finish(QProcess &process)
{
    Run run;
    // A process seen to end is not waited for again: that wait fails.
    if (process.state() != QProcess::NotRunning && !process.waitForFinished(30000))
        return run;
    // After a crash exitCode() has no meaning, so -1 stands for it.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

Run Record(const QStringList &arguments, const QString &folder, const QStringList &environment = {})
{
    QProcess process;
    Begin(process, arguments, environment, folder);
    return Finish(process);
}

// The final line's numbers: "FILE: N lines recorded, M lost, T taken, SIZE (WHY)".
struct Summary {
    uint64_t recorded = 0, lost = 0, taken = 0;
    QString size, why;
};
std::optional<Summary> FinalLine(const QString &out)
{
    static const QRegularExpression line(R"((\d+) lines recorded, (\d+) lost, (\d+) taken, ([^,(]+) \((.*)\)\n$)");
    const QRegularExpressionMatch match = line.match(out);
    if (!match.hasMatch())
        return std::nullopt;
    return Summary{match.captured(1).toULongLong(), match.captured(2).toULongLong(), match.captured(3).toULongLong(),
                   match.captured(4), match.captured(5)};
}

// What every file in the folder holds, together.
QString FolderSize(const QString &folder)
{
    qint64 bytes = 0;
    for (const QFileInfo &file : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
        bytes += file.size();
    return BinarySizeText(uint64_t(bytes));
}

// The "ended by" of a raw or PNG recording's text file.
QString EndedBy(const QString &sidecar)
{
    QFile file(sidecar);
    if (!file.open(QIODevice::ReadOnly))
        return "no " + sidecar;
    for (const QString &line : QString::fromUtf8(file.readAll()).split('\n'))
        if (line.startsWith("ended by: "))
            return line.mid(10);
    return "none";
}

// An earlier recording's files, each its name and "old recording".
void PutOldFiles(const QString &folder, const QStringList &names)
{
    for (const QString &name : names) {
        QFile file(QDir(folder).filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(name.toUtf8() + ": old recording\n"), qint64(name.size() + 16));
    }
}

// What the folder holds, kinds, sizes and modes, and each regular file's bytes.
QStringList FolderContents(const QString &folder)
{
    QStringList contents = filekinds::State(folder);
    for (const QFileInfo &file : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name)) {
        QFile read(file.filePath());
        if (read.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            contents << file.fileName() + ": " + QString::fromUtf8(read.read(64));
    }
    return contents;
}

// Lines the raw file's text says it holds.
QString StatedLines(const ReadBack &back)
{
    // The prefix "lines: " is seven characters long, so mid(7) leaves the number. It is returned
    // as text, and "none" can equal no count.
    for (const QString &line : back.comments)
        if (line.startsWith("lines: "))
            return line.mid(7);
    return "none";
}

// Takes one to eight bytes, the lowest first, whatever the byte order of the machine: 0x38 0x00
// gives 56. The caller must make sure that the bytes are there.
uint64_t ReadLittleEndian(const uint8_t *at, std::size_t bytes)
{
    uint64_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i)
        value |= uint64_t(at[i]) << (8 * i);
    return value;
}

} // namespace

class TestRecord : public QObject
{
    Q_OBJECT

private slots:
    void everyFormat_data();
    void everyFormat();
    void secondsLimit();
    void signalEnds_data();
    void signalEnds();
    void fullPipeTold();
    void refused_data();
    void refused();
    void earlierRecording_data();
    void earlierRecording();
    void otherKindsRefused_data();
    void otherKindsRefused();
    void stdoutNobodyReads();
    void listAndChoose();
    void unplugged();
    void helpAndVersion();
    void quietSaysNothing();
    void progressOnATerminal();
    void publishesEveryLine();
};

void TestRecord::everyFormat_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("raw") << "lines.raw";
    QTest::newRow("csv") << "lines.csv";
    QTest::newRow("png") << "lines.png";
    QTest::newRow("tiff") << "lines.tiff";
}

// Every line exactly once, in order, with the settings asked for stated.
void TestRecord::everyFormat()
{
    QFETCH(QString, file);
    QTemporaryDir folder;
    const Run run = Record({"--integration", "100", "--gain", "3", "--offset", "-2", "--mode", "free", "--lines", "3000", file},
                           folder.path());
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    const std::optional<Summary> summary = FinalLine(run.out);
    QVERIFY2(summary, qPrintable(run.out));
    QCOMPARE(summary->recorded, 3000u);
    QCOMPARE(summary->lost, 0u);
    QCOMPARE(summary->why, "limit reached");
    // What the files hold, not a count of lines times a row's most.
    QCOMPARE(summary->size, FolderSize(folder.path()));
    // A pipe is no terminal: one final line, no progress.
    QVERIFY2(!run.out.contains('\r'), qPrintable(run.out));

    const ReadBack back = ReadRecording(folder.filePath(file));
    ExpectUnbrokenPattern(back, 3000);
    const QString facts = back.comments.join('\n');
    for (const char *fact : {"integration time: 100 us", "gain: step 3", "offset: -2", "mode: Free Running", "serial: "})
        QVERIFY2(facts.contains(fact), qPrintable(facts));
}

// A CSV's times tell when each line came: all inside the limit, the last
// near its end.
void TestRecord::secondsLimit()
{
    QTemporaryDir folder;
    const Run run = Record({"--integration", "1000", "--seconds", "1", "lines.csv"}, folder.path());
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    // Without a final line the empty Summary gives an empty reason, so the comparison fails
    // instead of reading an optional that holds nothing.
    QCOMPARE(FinalLine(run.out).value_or(Summary{}).why, "limit reached");
    const ReadBack back = ReadCsv(folder.filePath("lines.csv"));
    // Must come before the checks on micros: back() on an empty vector is undefined, and this
    // check ends the test first.
    QVERIFY(back.lines.size() > 100);
    // The expected count is the file's own, since a time limit fixes no number of lines. What
    // remains tested is the order and the absence of gaps.
    ExpectUnbrokenPattern(back, back.lines.size());
    QVERIFY(back.micros.back() < 1000000);
    QVERIFY2(back.micros.back() > 500000, qPrintable(QString::number(back.micros.back())));
}

void TestRecord::signalEnds_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("times");
    QTest::addColumn<QString>("why");
    QTest::newRow("Ctrl+C") << int(SIGINT) << 1 << "the signal SIGINT";
    QTest::newRow("SIGTERM") << int(SIGTERM) << 1 << "the signal SIGTERM";
    QTest::newRow("SIGHUP: the terminal gone") << int(SIGHUP) << 1 << "the signal SIGHUP";
    QTest::newRow("Ctrl+C twice: at once") << int(SIGINT) << 2 << "the signal SIGINT";
}

// Ended mid-recording: whole files, the end facts naming the signal, the
// code for a signal.
void TestRecord::signalEnds()
{
    QFETCH(int, signal);
    QFETCH(int, times);
    QFETCH(QString, why);
    QTemporaryDir folder;
    QProcess process;
    Begin(process, {"--integration", "100", "lines.raw"}, {}, folder.path());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(folder.filePath("lines.raw")).size() >= 5000 * qint64(LineBytes), 10000);
    for (int i = 0; i < times; ++i)
        ::kill(pid_t(process.processId()), signal);
    const Run run = Finish(process);
    QCOMPARE(run.exitCode, 4);
    const std::optional<Summary> summary = FinalLine(run.out);
    QVERIFY2(summary, qPrintable(run.out));
    const ReadBack back = ReadRaw(folder.filePath("lines.raw"));
    ExpectUnbrokenPattern(back, summary->recorded);
    QCOMPARE(StatedLines(back), QString::number(summary->recorded));
    QVERIFY(summary->recorded >= 5000);
    QCOMPARE(EndedBy(folder.filePath("lines.raw.txt")), why);
    if (times == 1) {
        QCOMPARE(summary->why, why);
        QCOMPARE(summary->recorded + summary->lost, summary->taken);
    } else {
        QVERIFY2(summary->why.startsWith(why), qPrintable(summary->why));
    }
}

// Stopped for longer than the library's pipe holds, as on a machine too
// busy to read: the pipe runs full, and the final line and the end facts
// say so.
void TestRecord::fullPipeTold()
{
    QTemporaryDir folder;
    const QString path = folder.filePath("lines.raw");
    QProcess process;
    Begin(process, {"--integration", "100", "lines.raw"}, {}, folder.path());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).size() >= 1000 * qint64(LineBytes), 10000);
    const pid_t pid = pid_t(process.processId());
    ::kill(pid, SIGSTOP);
    const qint64 stoppedAt = QFileInfo(path).size();
    // The pipe holds about a second of lines at 10 000 a second.
    QTest::qWait(1500);
    ::kill(pid, SIGCONT);
    // The recording goes on.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).size() >= stoppedAt + 10000 * qint64(LineBytes), 10000);
    ::kill(pid, SIGINT);
    const Run run = Finish(process);
    QCOMPARE(run.exitCode, 4);
    const std::optional<Summary> summary = FinalLine(run.out);
    QVERIFY2(summary, qPrintable(run.out));
    static const QRegularExpression ranFull("the camera library's pipe ran full \\d+ times?: lines may be missing there$");
    QVERIFY2(summary->why.contains(ranFull), qPrintable(summary->why));
    const QStringList facts = ReadRaw(path).comments;
    QVERIFY2(!facts.filter(QRegularExpression("^camera library: " + ranFull.pattern())).isEmpty(), qPrintable(facts.join('\n')));
}

void TestRecord::refused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    const QStringList none;
    // Usage: each option names itself and what it takes.
    QTest::newRow("gain past the steps") << QStringList{"--gain", "32", "a.raw"} << none << 1
                                         << "--gain takes a gain step from 0 to 31, not \"32\"";
    QTest::newRow("offset no number") << QStringList{"--offset", "x", "a.raw"} << none << 1
                                      << "--offset takes an offset from -128 to 127, not \"x\"";
    QTest::newRow("offset too low") << QStringList{"--offset", "-129", "a.raw"} << none << 1 << "--offset takes";
    QTest::newRow("unknown mode") << QStringList{"--mode", "fast", "a.raw"} << none << 1
                                  << "--mode takes free, trigger or oneshot, not \"fast\"";
    QTest::newRow("integration 0") << QStringList{"--integration", "0", "a.raw"} << none << 1
                                   << "--integration takes a time in microseconds, 1 or more";
    QTest::newRow("integration past 32 bits") << QStringList{"--integration", "4294967296", "a.raw"} << none << 1
                                              << "--integration takes";
    QTest::newRow("no lines") << QStringList{"--lines", "0", "a.raw"} << none << 1 << "--lines takes a number of lines";
    QTest::newRow("part seconds") << QStringList{"--seconds", "1.5", "a.raw"} << none << 1
                                  << "--seconds takes a whole number of seconds";
    QTest::newRow("two limits") << QStringList{"--lines", "5", "--seconds", "5", "a.raw"} << none << 1
                                << "give one limit, not both";
    QTest::newRow("no file") << QStringList{"--lines", "5"} << none << 1
                             << "one FILE is needed, ending in .raw, .csv, .png or .tiff";
    QTest::newRow("two files") << QStringList{"a.raw", "b.raw"} << none << 1 << "one FILE is needed";
    QTest::newRow("unknown format") << QStringList{"a.txt"} << none << 1
                                    << "FILE ends in .raw, .csv, .png or .tiff, not \"a.txt\"";
    QTest::newRow("not tcp") << QStringList{"--publish", "ipc:///tmp/x", "a.raw"} << none << 1
                             << "--publish takes tcp://ADDRESS:PORT";
    QTest::newRow("unknown option") << QStringList{"--colour", "a.raw"} << none << 1 << "Unknown option 'colour'";
    QTest::newRow("value missing") << QStringList{"a.raw", "--gain"} << none << 1 << "Missing value after '--gain'";
    // The camera: the library's own words, in the window's labels.
    QTest::newRow("integration refused") << QStringList{"--integration", "5", "a.raw"} << none << 2
                                         << "SET INT TIME: Value out of range";
    QTest::newRow("gain refused") << QStringList{"--gain", "3", "a.raw"} << QStringList{"VX7406SIM_FAULTS=setgain=-5"} << 2
                                  << "SET GAIN: Value out of range";
    QTest::newRow("offset refused") << QStringList{"--offset", "3", "a.raw"} << QStringList{"VX7406SIM_FAULTS=setoffset=-6"}
                                    << 2 << "SET OFFSET: Timed out";
    QTest::newRow("mode refused") << QStringList{"--mode", "trigger", "a.raw"} << QStringList{"VX7406SIM_FAULTS=setmode=-6"}
                                  << 2 << "SET MODE: Timed out";
    QTest::newRow("start refused") << QStringList{"a.raw"} << QStringList{"VX7406SIM_FAULTS=setstate=-6"} << 2
                                   << "SET STATE: Timed out";
    QTest::newRow("open refused") << QStringList{"a.raw"} << QStringList{"VX7406SIM_FAULTS=opendevicebyindex=-2"} << 2
                                  << "OPEN DEVICE: No such device";
    QTest::newRow("no cameras") << QStringList{"a.raw"} << QStringList{"VX7406SIM_CAMERAS=0"} << 2 << "no cameras found";
    QTest::newRow("no such camera") << QStringList{"--camera", "3", "a.raw"} << none << 2 << "no camera 3 among the 1 found";
    // The file and the network.
    QTest::newRow("no such folder") << QStringList{"missing/a.raw"} << none << 3
                                    << "the recording cannot write \"a.raw\": its folder";
    QTest::newRow("no such port") << QStringList{"--publish", "tcp://127.0.0.1:port", "a.raw"} << none << 5
                                  << "cannot publish on tcp://127.0.0.1:port";
}

// Refused before a line is taken: the message, the code, and no file left.
void TestRecord::refused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QTemporaryDir folder;
    const Run run = Record(arguments, folder.path(), environment);
    QCOMPARE(run.exitCode, exitCode);
    // The program's name must come first, so a warning printed ahead of the message fails the test
    // too.
    QVERIFY2(run.err.startsWith("linescope-record: ") && run.err.contains(message), qPrintable(run.err));
    // The folder is also the working directory, so a recording or text file begun before the
    // refusal would show up here.
    QVERIFY2(QDir(folder.path()).isEmpty(), qPrintable(QDir(folder.path()).entryList().join(' ')));
}

void TestRecord::earlierRecording_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("old");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message"); // on stderr; empty: none
    QTest::addColumn<QStringList>("after"); // the folder's files; empty: all as they were
    const QStringList none, asBefore;
    const QStringList raw{"ow.raw", "ow.raw.txt"}, parts{"seq3-0001.png", "seq3-0002.png", "seq3-0003.png"};
    QTest::newRow("raw and its sidecar, kept") << "ow.raw" << raw << none << none << 3
                                               << "the 2 files of an earlier recording are there already: \"ow.raw\", "
                                                  "\"ow.raw.txt\" (--replace replaces them)"
                                               << asBefore;
    QTest::newRow("csv, kept") << "ow.csv" << QStringList{"ow.csv"} << none << none << 3
                               << "\"ow.csv\" is there already (--replace replaces it)" << asBefore;
    QTest::newRow("tiff, kept") << "ow.tiff" << QStringList{"ow.tiff"} << none << none << 3 << "\"ow.tiff\" is there already"
                                << asBefore;
    QTest::newRow("png parts alone, kept") << "seq3.png" << parts << none << none << 3
                                           << "the 3 files of an earlier recording are there already: \"seq3-0001.png\", "
                                              "\"seq3-0002.png\", \"seq3-0003.png\""
                                           << asBefore;
    QTest::newRow("raw replaced") << "ow.raw" << raw << QStringList{"--replace"} << none << 0 << "" << raw;
    QTest::newRow("png parts replaced: none of the old stays")
        << "seq3.png" << parts + QStringList{"seq3.png.txt", "seq30-0001.png"} << QStringList{"--replace"} << none << 0 << ""
        << QStringList{"seq3-0001.png", "seq3.png.txt", "seq30-0001.png"};
    QTest::newRow("replace, but the camera refuses: all kept")
        << "seq3.png" << parts << QStringList{"--replace"} << QStringList{"VX7406SIM_FAULTS=setstate=-6"} << 2
        << "SET STATE: Timed out" << asBefore;
}

// An earlier recording's files stay unless --replace is given; then the
// folder holds the new recording alone, and a start refused on the way
// leaves them all.
void TestRecord::earlierRecording()
{
    QFETCH(QString, file);
    QFETCH(QStringList, old);
    QFETCH(QStringList, options);
    QFETCH(QStringList, environment);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QFETCH(QStringList, after);
    QTemporaryDir folder;
    PutOldFiles(folder.path(), old);
    const QStringList before = FolderContents(folder.path());
    const Run run = Record(options + QStringList{"--lines", "20", file}, folder.path(), environment);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(message.isEmpty() ? run.err.isEmpty() : run.err.contains(message), qPrintable(run.err));
    if (after.isEmpty()) {
        QCOMPARE(FolderContents(folder.path()), before);
        return;
    }
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), after);
    ExpectUnbrokenPattern(ReadRecording(folder.filePath(file)), 20);
}

void TestRecord::otherKindsRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("odd"); // the name that is no regular file
    QTest::addColumn<bool>("link");   // the name is a link to it
    const struct {
        const char *file, *odd;
    } places[] = {{"a.raw", "a.raw"}, {"a.raw", "a.raw.txt"}, {"a.csv", "a.csv"}, {"a.png", "a-0001.png"},
                  {"a.tiff", "a.tiff"}};
    for (const char *kind : {"character device", "FIFO", "socket", "folder"})
        for (const auto &place : places)
            for (const bool link : {false, true})
                QTest::addRow("%s as %s%s", kind, place.odd, link ? ", through a link" : "")
                    << kind << place.file << place.odd << link;
}

// Refused before the camera is touched, naming the file, and every node
// left as it was: nothing is opened that could wait, nothing replaced.
void TestRecord::otherKindsRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, file);
    QFETCH(QString, odd);
    QFETCH(bool, link);
    QTemporaryDir folder;
    const QString node = folder.filePath(link ? "node" : odd);
    if (const QString why = filekinds::Make(kind, node); !why.isEmpty())
        QSKIP(qPrintable(why));
    if (link)
        QVERIFY(QFile::link(node, folder.filePath(odd)));
    const QStringList before = filekinds::State(folder.path());
    const Run run = Record({"--lines", "20", file}, folder.path());
    QCOMPARE(run.exitCode, 3);
    QVERIFY2(run.err.contains("the recording cannot write \"" + odd + "\": it is "), qPrintable(run.err));
    QVERIFY2(run.err.contains("not a regular file"), qPrintable(run.err));
    QCOMPARE(filekinds::State(folder.path()), before);
}

// Its output into a pipe nobody reads any more: the write fails, and the
// recording ends as it would have, rather than the program dying of
// SIGPIPE with its files unfinished.
void TestRecord::stdoutNobodyReads()
{
    QTemporaryDir folder;
    int ends[2];
    QCOMPARE(::pipe2(ends, O_CLOEXEC), 0);
    ::close(ends[0]);
    QProcess process;
    process.setChildProcessModifier([out = ends[1]] {
        ::dup2(out, STDOUT_FILENO);
        // Whatever the test's own choice: the program makes its own.
        std::signal(SIGPIPE, SIG_DFL);
    });
    Begin(process, {"--lines", "20", "a.raw"}, {}, folder.path());
    ::close(ends[1]);
    const Run run = Finish(process);
    QCOMPARE(run.exitCode, 0);
    const ReadBack back = ReadRaw(folder.filePath("a.raw"));
    ExpectUnbrokenPattern(back, 20);
    QCOMPARE(StatedLines(back), QString("20"));
}

// --list as the window lists them; --camera takes an index or a serial.
void TestRecord::listAndChoose()
{
    QTemporaryDir folder;
    const Run list = Record({"--list"}, folder.path(), {"VX7406SIM_CAMERAS=2"});
    QCOMPARE(list.exitCode, 0);
    // Without trimmed() the newline at the end would give a third, empty row.
    const QStringList rows = list.out.trimmed().split('\n');
    QCOMPARE(rows.size(), 2);
    // Tabs part the index, the name and the serial; the name itself holds spaces, so they could
    // not do it.
    const QStringList second = rows[1].split('\t');
    QCOMPARE(second.size(), 3);
    QCOMPARE(second[0], "1");
    QCOMPARE(second[1], "Line Camera 7406");
    // The serials must differ, or choosing by serial would prove nothing. value(2) gives an empty
    // string for a short row where an index would be out of range.
    QVERIFY(second[2] != rows[0].split('\t').value(2));

    const Run bySerial = Record({"--camera", second[2], "--lines", "10", "a.raw"}, folder.path(), {"VX7406SIM_CAMERAS=2"});
    QVERIFY2(bySerial.exitCode == 0, qPrintable(bySerial.err));
    QVERIFY(ReadRaw(folder.filePath("a.raw")).comments.contains("serial: " + second[2]));
}

// It says so, and ends with whole files.
void TestRecord::unplugged()
{
    QTemporaryDir folder;
    const Run run = Record({"--integration", "1000", "lines.raw"}, folder.path(), {"VX7406SIM_UNPLUG_MS=400"});
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains("the camera stopped answering (Device disconnected)"), qPrintable(run.err));
    const std::optional<Summary> summary = FinalLine(run.out);
    QVERIFY2(summary, qPrintable(run.out));
    QVERIFY(summary->recorded > 0);
    // Its own reason, told apart from a stop by a signal.
    const QString why = "the camera stopped answering: Device disconnected";
    QCOMPARE(summary->why, why);
    QCOMPARE(EndedBy(folder.filePath("lines.raw.txt")), why);
    const ReadBack back = ReadRaw(folder.filePath("lines.raw"));
    ExpectUnbrokenPattern(back, summary->recorded);
    QCOMPARE(StatedLines(back), QString::number(summary->recorded));
}

void TestRecord::helpAndVersion()
{
    QTemporaryDir folder;
    const Run help = Record({"--help"}, folder.path());
    QCOMPARE(help.exitCode, 0);
    for (const char *option : {"--list", "--camera", "--mode", "--integration", "--gain", "--offset", "--lines",
                               "--seconds", "--publish", "--replace", "--quiet", ".tiff"})
        QVERIFY2(help.out.contains(option), option);
    const Run version = Record({"--version"}, folder.path());
    QCOMPARE(version.exitCode, 0);
    QVERIFY2(QRegularExpression(R"(^linescope-record \d+\.\d+\.\d+\n$)").match(version.out).hasMatch(), qPrintable(version.out));
}

void TestRecord::quietSaysNothing()
{
    QTemporaryDir folder;
    const Run run = Record({"--quiet", "--lines", "10", "a.raw"}, folder.path());
    QCOMPARE(run.exitCode, 0);
    // Both streams must be empty, so not even the final line may appear; the exit code and the
    // file are then all that tells of success.
    QCOMPARE(run.out, QString());
    QCOMPARE(run.err, QString());
    QCOMPARE(ReadRaw(folder.filePath("a.raw")).lines.size(), 10u);
}

// On a terminal (here a pseudo-terminal of script(1)) the progress line is
// rewritten in place, at most four times a second, with the time left.
void TestRecord::progressOnATerminal()
{
    QTemporaryDir folder;
    // script hands this to a shell as a single string, so neither the program's path nor an
    // argument may hold a space or a character the shell treats specially.
    const QString command = Command({"--integration", "100", "--seconds", "2", "a.raw"}).join(' ');
    QProcess process;
    process.setProcessEnvironment(NoDisplay({}));
    process.setWorkingDirectory(folder.path());
    // -q keeps script's own messages out, -e passes on the program's exit code, which is checked
    // below, and -c gives the command. The typescript goes to /dev/null; the output is read from
    // script's standard output.
    process.start("script", {"-qec", command, "/dev/null"});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    // Each rewrite starts with a carriage return, so splitting there gives one piece for each
    // update. The filter drops the pieces without a time left.
    const QStringList updates = out.split('\r').filter(" left");
    QVERIFY2(updates.size() >= 3, qPrintable(out));
    // Two seconds at four updates each give 8, and one more is allowed: 9 at most.
    QVERIFY2(updates.size() <= 4 * 2 + 1, qPrintable(out));
    // U+2009 is the thin space that groups the digits of the line count and the rate.
    QVERIFY2(QRegularExpression(R"(^[\d\x{2009}]+ lines, [\d\x{2009}]+/s, \d+ lost, [\d.]+ \w+, 0:00:0\d, 0:00:0\d left)")
                 .match(updates.last()).hasMatch(),
             qPrintable(updates.last()));
    QString lines = out;
    // FinalLine expects a plain newline at the end. The terminal turns each into a carriage return
    // and a newline, and the sequence that erases the rest of a line may stand among the text.
    lines.remove("\x1b[K").replace("\r\n", "\n");
    QVERIFY2(FinalLine(lines), qPrintable(out));
}

// A message, or none within the socket's time-out. The program's end
// (SIGCHLD) interrupts the wait: that is no fault of the stream.
bool Receive(zmq::socket_t &socket, zmq::message_t &message)
{
    for (;;) {
        try {
            return socket.recv(message).has_value();
        } catch (const zmq::error_t &error) {
            if (error.num() != EINTR)
                throw;
        }
    }
}

// A subscriber that joins once the lines flow gets every one from its
// first message on: no gap, the camera's own count in each line agreeing,
// numbered as the recording numbers them.
void TestRecord::publishesEveryLine()
{
    QTemporaryDir folder;
    QProcess process;
    Begin(process, {"--integration", "100", "--seconds", "3", "--publish", "tcp://127.0.0.1:*", "lines.raw"}, {}, folder.path());
    QTRY_VERIFY_WITH_TIMEOUT(process.canReadLine(), 10000);
    const QString said = QString::fromUtf8(process.readLine()).trimmed();
    QVERIFY2(said.startsWith("publishing on tcp://127.0.0.1:"), qPrintable(said));

    // Late: the lines have long been flowing.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(folder.filePath("lines.raw")).size() >= 2000 * qint64(LineBytes), 10000);
    zmq::context_t context;
    zmq::socket_t subscriber(context, zmq::socket_type::sub);
    subscriber.set(zmq::sockopt::subscribe, "");
    subscriber.set(zmq::sockopt::rcvtimeo, 1000);
    subscriber.connect(said.section(' ', 2).toStdString());
    struct Message {
        uint64_t first, count;
        std::vector<uint8_t> bytes;
    };
    std::vector<Message> messages;
    zmq::message_t message;
    for (;;) {
        if (!Receive(subscriber, message)) {
            if (process.state() == QProcess::NotRunning || process.waitForFinished(0))
                break;
            continue;
        }
        const auto *at = static_cast<const uint8_t *>(message.data());
        QCOMPARE(ReadLittleEndian(at, 2), 1u);     // version
        QCOMPARE(ReadLittleEndian(at + 2, 2), 56u); // header
        QCOMPARE(ReadLittleEndian(at + 4, 2), uint64_t(LineBytes));
        const uint64_t count = ReadLittleEndian(at + 16, 4);
        QCOMPARE(message.size(), 56 + count * (8 + LineBytes));
        QVERIFY(QByteArray(reinterpret_cast<const char *>(at + 24)).startsWith("LC7406-"));
        messages.push_back({ReadLittleEndian(at + 8, 8), count, std::vector<uint8_t>(at, at + message.size())});
    }
    const Run run = Finish(process);
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));

    QVERIFY(!messages.empty());
    const ReadBack recording = ReadRaw(folder.filePath("lines.raw"));
    QVERIFY(!recording.lines.empty());
    const uint32_t firstPattern = vxsim::pattern_line_number(recording.lines[0].data()).value_or(0);
    uint64_t received = 0;
    for (std::size_t m = 0; m < messages.size(); ++m) {
        const Message &message = messages[m];
        if (m > 0)
            QCOMPARE(message.first, messages[m - 1].first + messages[m - 1].count);
        uint64_t previousMicros = 0;
        for (uint64_t i = 0; i < message.count; ++i) {
            const uint8_t *line = message.bytes.data() + 56 + message.count * 8 + i * LineBytes;
            const uint64_t micros = ReadLittleEndian(message.bytes.data() + 56 + i * 8, 8);
            QVERIFY(micros >= previousMicros);
            previousMicros = micros;
            const uint64_t number = message.first + i;
            if (number < recording.lines.size())
                QVERIFY(std::memcmp(line, recording.lines[number].data(), LineBytes) == 0);
            else
                QCOMPARE(vxsim::pattern_line_number(line).value_or(0), uint32_t(firstPattern + number));
        }
        // At most 50 ms of lines in one message.
        QVERIFY(previousMicros - ReadLittleEndian(message.bytes.data() + 56, 8) < 50000);
        received += message.count;
    }
    qInfo("%llu lines in %zu messages, the first numbered %llu", static_cast<unsigned long long>(received), messages.size(),
          static_cast<unsigned long long>(messages.front().first));
    QVERIFY(messages.front().first > 0);
    QVERIFY(received > 10000);
}

// Runs on a QCoreApplication, so the test itself needs no display either.
QTEST_GUILESS_MAIN(TestRecord)
#include "test_record.moc"
