// Saving whole or not at all: on success the file holds all of it; on any
// failure it names the file and the reason, and leaves nothing new behind.
// Only regular files are replaced, directly or through links, and a
// replaced file keeps its permissions.
#include "core/savefile.h"
#include "smallfs.h"
#include "filekinds.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray Content = QByteArray("pixel,count\n").repeated(1000); // 12 000 bytes

// A short write counts as a failure, so the save is told of it through the result.
bool WriteContent(QIODevice &device)
{
    return device.write(Content) == Content.size();
}

// A file that cannot be opened reads as empty. The callers compare with content that is not empty,
// so a missing file fails there too.
QByteArray Read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Names in the folder, the file system's own ones left out.
QStringList Entries(const QString &folder)
{
    // Hidden names are listed as well, so a temporary file left behind would show even if its name
    // began with a dot. The pattern drops the exact name .filler and keeps longer names that begin
    // with it.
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
        // Four bytes take the place of 12 000; writing over the old file without cutting it short
        // would leave the rest of the old lines behind.
        QCOMPARE(Read(path), QByteArray("new\n"));
    }

    void aWriterThatGivesUpLeavesTheOldFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("frame.csv");
        QVERIFY(SaveWholeFile(path, WriteContent).isEmpty());

        // The device itself reports no error here. The writer's false alone must stop the save,
        // after some bytes have already been written.
        const QString message = SaveWholeFile(path, [](QIODevice &d) { d.write("half"); return false; });
        QVERIFY2(message.contains(path), qPrintable(message));
        QCOMPARE(Read(path), Content);
        QCOMPARE(Entries(dir.path()), QStringList{"frame.csv"});
    }

    // More than the write buffer, so that the disk fills in the middle of it.
    void bytesSavedWholeOrNotAtAll_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("old");
        QTest::addColumn<QString>("reason"); // empty: saved
        QTest::newRow("room for them") << 40000 << false << "";
        QTest::newRow("room for them over an old file") << 40000 << true << "";
        QTest::newRow("none") << 0 << false << "";
        QTest::newRow("more than the disk takes") << 100000 << false << "No space left on device";
        QTest::newRow("more than the disk takes over an old file") << 100000 << true << "No space left on device";
    }
    void bytesSavedWholeOrNotAtAll()
    {
        QFETCH(int, size);
        QFETCH(bool, old);
        QFETCH(QString, reason);
        const SmallFileSystem fs(SmallFileSystem::Writable);
        if (!fs.Why().isEmpty())
            QSKIP(qPrintable(fs.Why()));
        const QString path = fs.File("frame.csv");
        const QByteArray before = QByteArray("old\n");
        if (old)
            QCOMPARE(SaveBytesFile(path, before), QString());
        QByteArray bytes(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i)
            bytes[i] = char('a' + i % 26);

        const QString message = SaveBytesFile(path, bytes);

        if (reason.isEmpty()) {
            QCOMPARE(message, QString());
            QCOMPARE(Read(path), bytes);
            return;
        }
        QVERIFY2(message.startsWith(QString("Could not save \"%1\": ").arg(path)) && message.contains(reason),
                 qPrintable(message));
        QCOMPARE(Entries(fs.Path()), old ? QStringList{"frame.csv"} : QStringList());
        if (old)
            QCOMPARE(Read(path), before);
    }

    void failuresNameTheFileAndLeaveNothing_data()
    {
        // The place picks the branch that sets up the folder, and the reason is the part of the
        // message that does not depend on the temporary path.
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a full disk") << "full" << "No space left on device";
        QTest::newRow("over a file on a full disk") << "old on full" << "No space left on device";
        QTest::newRow("a read-only file system") << "read-only" << "Read-only file system";
        QTest::newRow("a folder of that name") << "folder" << "it is a folder, not a regular file";
        // Starts in the middle of the quoted path: the folder that is missing ends in gone, and
        // what comes before it changes from run to run.
        QTest::newRow("a folder that is not there") << "missing" << "gone\" cannot be used: No such file or directory";
        QTest::newRow("a file in place of its folder") << "file as folder" << "is a regular file, not a folder";
        QTest::newRow("a link that leads nowhere") << "dangling" << "it is a link to \"";
        QTest::newRow("a link to itself") << "loop" << "Too many levels of symbolic links";
    }

    void failuresNameTheFileAndLeaveNothing()
    {
        QFETCH(QString, place);
        QFETCH(QString, reason);
        // Declared outside the branch so that the file system outlives it and is still there when
        // the state is compared at the end.
        std::unique_ptr<SmallFileSystem> fs;
        QTemporaryDir dir;
        QString folder = dir.path();
        QString path = dir.filePath("frame.csv");
        if (place == "full" || place == "old on full" || place == "read-only") {
            fs = std::make_unique<SmallFileSystem>(place == "read-only" ? SmallFileSystem::ReadOnly : SmallFileSystem::Writable);
            // Where such a file system cannot be set up, the row is skipped with the reason
            // instead of failing.
            if (!fs->Why().isEmpty())
                QSKIP(qPrintable(fs->Why()));
            folder = fs->Path();
            path = fs->File("frame.csv");
            // The old file is made before Fill, while there is still room for it.
            if (place == "old on full")
                QCOMPARE(filekinds::Make("regular file", path), QString());
            if (place != "read-only")
                QVERIFY(fs->Fill());
        } else if (place == "folder") {
            QVERIFY(QDir(folder).mkdir("frame.csv"));
        } else if (place == "missing") {
            path = dir.filePath("gone/frame.csv");
        } else if (place == "file as folder") {
            QCOMPARE(filekinds::Make("regular file", dir.filePath("notes")), QString());
            path = dir.filePath("notes/frame.csv");
        } else {
            // For the loop the link's target is its own name; for the dangling link it is a name
            // that is never made. Both targets are relative, so they are looked up in the link's
            // own folder.
            QVERIFY(QFile::link(place == "loop" ? "frame.csv" : "elsewhere.csv", path));
        }
        const QStringList before = filekinds::State(folder);

        const QString message = SaveWholeFile(path, WriteContent);

        QVERIFY2(message.contains(QFileInfo(path).absoluteFilePath()), qPrintable(message));
        QVERIFY2(message.contains(reason), qPrintable(message));
        QCOMPARE(filekinds::State(folder), before);
    }

    // The node stays what it was, and so does every link on the way.
    void onlyRegularFilesAreReplaced_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("links"); // in a row in front of it
        QTest::addColumn<QString>("reason");
        QTest::newRow("a device node") << "character device" << 0 << "it is a character device, not a regular file";
        QTest::newRow("a link to a device node") << "character device" << 1 << "a character device, not a regular file";
        QTest::newRow("two links to a device node") << "character device" << 2 << "a character device, not a regular file";
        QTest::newRow("a link to a disk's node") << "block device" << 1 << "a block device, not a regular file";
        QTest::newRow("a FIFO with no reader") << "FIFO" << 0 << "it is a FIFO (a named pipe), not a regular file";
        QTest::newRow("a FIFO with a reader") << "FIFO with a reader" << 0 << "it is a FIFO (a named pipe), not a regular file";
        QTest::newRow("a link to a FIFO") << "FIFO" << 1 << "a FIFO (a named pipe), not a regular file";
        QTest::newRow("a socket") << "socket" << 0 << "it is a socket, not a regular file";
        QTest::newRow("a link to a folder") << "folder" << 1 << "a folder, not a regular file";
    }
    void onlyRegularFilesAreReplaced()
    {
        QFETCH(QString, kind);
        QFETCH(int, links);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString node = dir.filePath("node");
        const bool withReader = kind == "FIFO with a reader";
        // Making some kinds, such as device nodes, normally takes root, so a kind that cannot be
        // made skips the row.
        if (const QString why = filekinds::Make(withReader ? "FIFO" : kind, node); !why.isEmpty())
            QSKIP(qPrintable(why));
        // Without O_NONBLOCK, opening a FIFO to read would wait for a writer and hang the test.
        // The reader stays open during the save, so a save that opened the FIFO to write would not
        // be held up and could really put bytes into it.
        const int reader = withReader ? ::open(QFile::encodeName(node), O_RDONLY | O_NONBLOCK) : -1;
        QString path = node;
        // Each link leads to the one before: with two, link2.png leads to link1.png and that to
        // the node. The save is given the outermost, or the node itself when links is 0.
        for (int i = 1; i <= links; ++i) {
            const QString link = dir.filePath(QString("link%1.png").arg(i));
            QVERIFY(QFile::link(path, link));
            path = link;
        }
        const QStringList before = filekinds::State(dir.path());

        const QString message = SaveWholeFile(path, WriteContent);

        // The message opens with the path the caller gave, not the one it leads to.
        QVERIFY2(message.startsWith(QString("Could not save \"%1\": ").arg(path)), qPrintable(message));
        QVERIFY2(message.contains(reason), qPrintable(message));
        // The node at the end of the chain is named, even when another link stands in between.
        if (links > 0)
            QVERIFY2(message.contains(QString("it is a link to \"%1\"").arg(node)), qPrintable(message));
        QCOMPARE(filekinds::State(dir.path()), before);
        if (withReader) {
            char byte;
            // On a FIFO 0 means that it is empty and nobody has it open for writing. Bytes from a
            // save would be read here instead.
            QCOMPARE(::read(reader, &byte, 1), 0); // no writer ever came
            ::close(reader);
        }
    }

    // Qt gives the new file the old one's permissions as this user may use
    // them, and root may write anything.
    void aReplacedFileKeepsItsPermissions_data()
    {
        QTest::addColumn<unsigned>("mode");
        QTest::newRow("read-only for all") << 0444u;
        QTest::newRow("the owner's alone") << 0600u;
        QTest::newRow("the group reads") << 0640u;
        QTest::newRow("a program") << 0755u;
    }
    void aReplacedFileKeepsItsPermissions()
    {
        QFETCH(unsigned, mode);
        if (mode == 0444u && geteuid() != 0)
            QSKIP("a read-only file is replaced only by root");
        QTemporaryDir dir;
        const QString path = dir.filePath("frame.csv");
        QCOMPARE(filekinds::Make("regular file", path), QString());
        // chmod sets the bits exactly, whatever mode the file was created with; the umask does not
        // apply to it.
        QCOMPARE(::chmod(QFile::encodeName(path), mode), 0);

        QCOMPARE(SaveWholeFile(path, WriteContent), QString());

        QCOMPARE(Read(path), Content);
        struct stat status;
        QCOMPARE(::stat(QFile::encodeName(path), &status), 0);
        // The mask drops the file type and keeps the permission bits, and octal text makes a
        // failure read as 644 instead of 420.
        QCOMPARE(QString::number(status.st_mode & 07777, 8), QString::number(mode, 8));
    }

    // The temporary file beside it takes seven bytes more than the name:
    // Qt saves a new file without one where the file system lets it, but
    // never replaces an old one so.
    void namesTooLongForTheTemporaryFileAreRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("old");
        QTest::addColumn<bool>("saved");
        const QString suffix = ".csv";
        // 244 letters and the four bytes of the suffix make 248, and with seven more 255, the
        // longest name allowed. One letter more is refused with or without an old file.
        QTest::newRow("248 bytes") << QString(244, 'n') + suffix << false << true;
        QTest::newRow("248 bytes over an old file") << QString(244, 'n') + suffix << true << true;
        QTest::newRow("249 bytes") << QString(245, 'n') + suffix << false << false;
        QTest::newRow("249 bytes over an old file") << QString(245, 'n') + suffix << true << false;
        QTest::newRow("255 bytes over an old file") << QString(251, 'n') + suffix << true << false;
        QTest::newRow("256 bytes") << QString(252, 'n') + suffix << false << false;
        // The letter takes two bytes in UTF-8: 122 * 2 + 4 = 248 fits and 123 * 2 + 4 = 250 does
        // not, though the names have just 126 and 127 characters. The limit is on bytes.
        QTest::newRow("248 bytes in two-byte letters") << QString(122, QChar(0xe9)) + suffix << true << true;
        QTest::newRow("250 bytes in two-byte letters") << QString(123, QChar(0xe9)) + suffix << true << false;
    }
    void namesTooLongForTheTemporaryFileAreRefused()
    {
        QFETCH(QString, name);
        QFETCH(bool, old);
        QFETCH(bool, saved);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        if (old)
            QCOMPARE(filekinds::Make("regular file", path), QString());
        // Taken after the old file is made, so a refusal must leave that file in place and add
        // nothing beside it.
        const QStringList before = filekinds::State(dir.path());

        const QString message = SaveWholeFile(path, WriteContent);

        if (saved) {
            QCOMPARE(message, QString());
            QCOMPARE(Read(path), Content);
            return;
        }
        // encodeName gives the bytes the file system sees, so the length in the message is checked
        // in the same unit as the limit.
        const QString length = QString("its name is %1 bytes long").arg(QFile::encodeName(name).size());
        QVERIFY2(message.contains(path) && message.contains(length), qPrintable(message));
        QCOMPARE(filekinds::State(dir.path()), before);
    }
};

QTEST_GUILESS_MAIN(TestSaveFile)
#include "test_savefile.moc"
