// Saving whole or not at all: on success the file holds all of it; on any
// failure it names the file and the reason, and leaves nothing new behind.
#include "core/savefile.h"
#include "smallfs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace {

const QByteArray Content = QByteArray("pixel,count\n").repeated(1000); // 12 000 bytes

bool WriteContent(QIODevice &device)
{
    return device.write(Content) == Content.size();
}

QByteArray Read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Names in the folder, the file system's own ones left out.
QStringList Entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).filter(QRegularExpression("^(?!\\.filler$)"));
}

} // namespace

class TestSaveFile : public QObject
{
    Q_OBJECT

private slots:
    void savesTheWholeContent()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("frame.csv");
        QCOMPARE(SaveWholeFile(path, WriteContent), QString());
        QCOMPARE(Read(path), Content);

        // Saving again replaces it whole.
        QCOMPARE(SaveWholeFile(path, [](QIODevice &d) { return d.write("new\n") == 4; }), QString());
        QCOMPARE(Read(path), QByteArray("new\n"));
    }

    void aWriterThatGivesUpLeavesTheOldFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("frame.csv");
        QVERIFY(SaveWholeFile(path, WriteContent).isEmpty());

        const QString message = SaveWholeFile(path, [](QIODevice &d) { d.write("half"); return false; });
        QVERIFY2(message.contains(path), qPrintable(message));
        QCOMPARE(Read(path), Content);
        QCOMPARE(Entries(dir.path()), QStringList{"frame.csv"});
    }

    void failuresNameTheFileAndLeaveNothing_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a full disk") << "full" << "No space left on device";
        QTest::newRow("a read-only file system") << "read-only" << "Read-only file system";
        QTest::newRow("a folder of that name") << "folder" << "";
        QTest::newRow("a folder that is not there") << "missing" << "";
    }

    void failuresNameTheFileAndLeaveNothing()
    {
        QFETCH(QString, place);
        QFETCH(QString, reason);
        std::unique_ptr<SmallFileSystem> fs;
        QTemporaryDir dir;
        QString folder = dir.path();
        QString path = dir.filePath("frame.csv");
        if (place == "full" || place == "read-only") {
            fs = std::make_unique<SmallFileSystem>(place == "full" ? SmallFileSystem::Writable : SmallFileSystem::ReadOnly);
            if (!fs->Why().isEmpty())
                QSKIP(qPrintable(fs->Why()));
            if (place == "full")
                QVERIFY(fs->Fill());
            folder = fs->Path();
            path = fs->File("frame.csv");
        } else if (place == "folder") {
            QVERIFY(QDir(folder).mkdir("frame.csv"));
        } else {
            path = dir.filePath("gone/frame.csv");
        }
        const QStringList before = Entries(folder);

        const QString message = SaveWholeFile(path, WriteContent);

        QVERIFY2(message.contains(QFileInfo(path).absoluteFilePath()), qPrintable(message));
        QVERIFY2(message.contains(reason), qPrintable(message));
        QCOMPARE(Entries(folder), before);
        if (place != "folder")
            QVERIFY(!QFile::exists(path));
    }
};

QTEST_GUILESS_MAIN(TestSaveFile)
#include "test_savefile.moc"
