// Sizes and durations as the program writes them beyond the status line:
// binary units with binary names, past 32 bits.
#include "core/texts.h"

#include <QTest>

class TestTexts : public QObject
{
    Q_OBJECT

private slots:
    void binarySizes_data()
    {
        QTest::addColumn<quint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << 0ull << "0 bytes";
        QTest::newRow("below a KiB") << 1023ull << "1023 bytes";
        QTest::newRow("a KiB") << 1024ull << "1.00 KiB";
        QTest::newRow("a KiB and a half") << 1536ull << "1.50 KiB";
        QTest::newRow("two digits") << 10240ull << "10.0 KiB";
        QTest::newRow("three digits") << 510000ull << "498 KiB";
        QTest::newRow("rounding up to the next unit") << 1048575ull << "1.00 MiB";
        QTest::newRow("ten minutes of raw at 10 000 a second") << 612000000ull << "584 MiB";
        QTest::newRow("past 32 bits") << 36720000000ull << "34.2 GiB";
        QTest::newRow("a TiB") << (1ull << 40) << "1.00 TiB";
        QTest::newRow("the largest") << ~0ull << "16.0 EiB";
    }
    void binarySizes()
    {
        QFETCH(quint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(BinarySizeText(bytes), text);
    }

    void durations_data()
    {
        QTest::addColumn<quint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << 0ull << "0:00:00";
        QTest::newRow("a minute and a half") << 90ull << "0:01:30";
        QTest::newRow("ten hours") << 36000ull << "10:00:00";
        QTest::newRow("a week") << 604800ull << "168:00:00";
    }
    void durations()
    {
        QFETCH(quint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(DurationText(seconds), text);
    }
};

QTEST_GUILESS_MAIN(TestTexts)
#include "test_texts.moc"
