// The checks before a file is written or read, where their callers do not
// reach: room for the names of files made beside a target, and reading no
// more than asked. What is refused and why is shown through the saves and
// the reference loader (test_savefile, test_frametools).
#include "core/regularfile.h"
#include "filekinds.h"

#include <QTemporaryDir>
#include <QTest>

class TestRegularFile : public QObject
{
    Q_OBJECT

private slots:
    void namesLeaveRoomForTheFilesBesideThem_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("spare");
        QTest::addColumn<QString>("reason"); // empty: it may be written
        QTest::newRow("255 bytes alone") << 255 << 0 << "";
        QTest::newRow("256 bytes alone") << 256 << 0 << "its name is 256 bytes long, and names there may have at most 255";
        QTest::newRow("251 bytes and a sidecar's .txt") << 251 << 4 << "";
        QTest::newRow("252 bytes and a sidecar's .txt")
            << 252 << 4 << "its name is 252 bytes long, and a file made beside it needs 4 bytes more: names there may have at most 255";
    }
    void namesLeaveRoomForTheFilesBesideThem()
    {
        QFETCH(int, bytes);
        QFETCH(int, spare);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QCOMPARE(WhyNotWritable(dir.filePath(QString(bytes, 'n')), spare), reason);
    }

    void readsNoMoreThanItsLimit_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("limit");
        QTest::newRow("an empty file") << 0 << 10;
        QTest::newRow("a file below the limit") << 9 << 10;
        QTest::newRow("a file at the limit") << 10 << 10;
        QTest::newRow("a file past the limit") << 100000 << 20000;
    }
    void readsNoMoreThanItsLimit()
    {
        QFETCH(int, size);
        QFETCH(int, limit);
        QTemporaryDir dir;
        const QString path = dir.filePath("frame.csv");
        QByteArray content(size, '\0');
        for (int i = 0; i < size; ++i)
            content[i] = char('a' + i % 26);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == size);
        file.close();

        QString why;
        const std::optional<QByteArray> read = ReadRegularFile(path, limit, why);

        QVERIFY2(read, qPrintable(why));
        QCOMPARE(*read, content.left(limit));
    }

    void permissionBitsAreThoseOfWhatALinkLeadsTo()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("frame.csv");
        QCOMPARE(PermissionBits(path), std::nullopt);
        QCOMPARE(filekinds::Make("regular file", path), QString());
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup));
        QVERIFY(QFile::link(path, dir.filePath("link.csv")));
        QCOMPARE(PermissionBits(dir.filePath("link.csv")), 0440u);
    }
};

QTEST_GUILESS_MAIN(TestRegularFile)
#include "test_regularfile.moc"
