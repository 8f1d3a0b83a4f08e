// The trend on the stand-in's moving scene: the dark line drifts across
// the lamp's profile, 51 + 30 sin(2 pi t / 40 s) in pixel centres, and the
// dip's position measured on every line follows it. The stand-in's clock
// stands still but where the test moves it, so the time of each line is
// known.
#include "systemtest.h"
#include "tickgate.h"

#include "chart/frametools.h"
#include "measure/measuretools.h"

#include <cmath>

using core::Measure;

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr int IntegrationMicros = 10000;

// The lowest pixel's index under the dark line exposed until then: a
// pixel's centre is half a pixel past its index.
double DarkLineAt(double seconds)
{
    return 51.0 + 30.0 * std::sin(2 * Pi * seconds / 40.0) - 0.5;
}

MeasureTools *Measures()
{
    return Form1->Chart1->findChild<MeasureTools *>();
}

} // namespace

class SystemTrend : public QObject
{
    Q_OBJECT

    std::unique_ptr<Program> program;

private slots:
    void init()
    {
        vxsim_options options = Cameras(1);
        options.manual_clock = true;
        // The reader hands nothing over: the lines reach the trend on its
        // own timer, and the clock moves with no hand-over under way.
        tickgate::Install();
        program = std::make_unique<Program>(options);
    }
    void cleanup()
    {
        tickgate::ReadyForStop();
        program.reset();
        tickgate::Remove();
    }

    void theDipFollowsTheDarkLinesDrift()
    {
        STEP(EnumerateAndStart());
        QCOMPARE(ls_setinttime(IntegrationMicros, 1000), 0);
        Measures()->ShowTrend();
        core::MeasureSettings settings;
        settings.extremum = core::Extremum::Dip;
        Measures()->Tap()->SetSettings(settings);

        // Over a quarter of the drift's period, from the middle to its end.
        for (int step = 0; step < 10; ++step) {
            vxsim_advance_clock(1s);
            const uint64_t produced = vxsim_read_counters().produced;
            // Every line exposed so far measured: the newest is the last made.
            QVERIFY(QTest::qWaitFor([&] { return Measures()->Tap()->HasNewest() && Measures()->Tap()->NewestLine() + 1 >= produced; },
                                    PatienceMs));
            QCOMPARE(Measures()->Tap()->Lost(), 0u);
            const double seconds = double(produced) * IntegrationMicros / 1e6;
            const double dip = Measures()->Tap()->Newest()[Measure::Position];
            QVERIFY2(std::abs(dip - DarkLineAt(seconds)) < 0.5,
                     qPrintable(QString("at %1 s the dip is at %2, the dark line at %3").arg(seconds).arg(dip).arg(DarkLineAt(seconds))));
        }
        // The trend holds the drift: the dip's least and greatest over the
        // last 10 s span the dark line's path.
        const core::TrendHistory &history = *Measures()->History();
        const core::SpanStatistics path = history.Statistics({history.NewestMicros(), 60000000}, Measure::Position);
        QVERIFY2(path.max - path.min > 10, qPrintable(QString("%1 to %2").arg(path.min).arg(path.max)));
    }
};

QTEST_MAIN(SystemTrend)
#include "tst_system_trend.moc"
