// What the benchmarks share: the program's windows made as main() makes
// them, a camera streaming its fastest, clocks of CPU time, and the report
// of a figure against its target.
#ifndef LINESCOPE_BENCHSUPPORT_H
#define LINESCOPE_BENCHSUPPORT_H

#include "camera/camera.h"
#include "window/createform.h"
#include "window/devicedetails.h"
#include "simcontrol.h"
#include "window/unitmain.h"

#include <QApplication>
#include <QEventLoop>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

// For the library's calls: a camera that takes longer is not one to measure.
constexpr uint32_t Timeout = 1000;

// The stand-in with one camera and a fixed noise seed, so that runs compare.
inline void OneSimulatedCamera()
{
    vxsim_options options;
    options.cameras = 1;
    options.seed = 1;
    vxsim_reset(options);
}

// Offscreen unless told otherwise: the figures are the program's own work,
// not a display server's.
inline void UseOffscreenByDefault()
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// "--quick": shorter phases, for a look rather than a figure.
inline bool Quick(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--quick") == 0)
            return true;
    return false;
}

// While it lives, settings are kept in a folder of the benchmark's own,
// removed at its end: what is measured is the program's defaults, never
// choices left in the home, and nothing is left there.
class SettingsOfItsOwn
{
public:
    SettingsOfItsOwn() { QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_folder.path()); }

private:
    QTemporaryDir m_folder;
};

inline void MakeWindows()
{
    CreateForm(Form1);
    CreateForm(fminfo, Form1);
    Form1->show();
}

// The windows made and the first camera opened as the user does, by
// enumerating, then set to its fastest: 100 us lines, Free Running,
// running. Without a camera that takes this there is nothing to measure:
// the benchmark ends with exit code 2.
inline void StreamFastestLines(const char *benchmark)
{
    MakeWindows();
    Form1->btn_enumClick();
    if (Reader && ls_currentdeviceindex() >= 0 && ls_setinttime(100, Timeout) == 0 && ls_setmode(2, Timeout) == 0
        && ls_setstate(1, Timeout) == 0)
        return;
    std::fprintf(stderr, "%s: no camera streaming 100 us lines\n", benchmark);
    std::exit(2);
}

inline void DropWindows()
{
    Form1->StopReader();
    delete Form1;
    Form1 = nullptr;
    fminfo = nullptr;
}

// Runs the GUI thread's event loop for this long, as the program idles.
inline void RunEventLoopFor(std::chrono::milliseconds time)
{
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

// User and system time of the whole process, all threads.
inline double ProcessCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

// CPU time of the calling thread.
inline double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

// Process CPU over a stretch of wall time, in percent of one core.
class CpuShare
{
public:
    CpuShare() : m_cpu(ProcessCpuSeconds()), m_start(Clock::now()) {}
    double Percent() const { return 100.0 * (ProcessCpuSeconds() - m_cpu) / Seconds(Clock::now() - m_start).count(); }

private:
    double m_cpu;
    Clock::time_point m_start;
};

// The middle and the greatest of a phase's timings; never empty.
inline double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

inline double Worst(const std::vector<double> &values)
{
    return *std::max_element(values.begin(), values.end());
}

// Counts the figures that missed their target; the exit code.
class Report
{
public:
    void Figure(const std::string &what, double value, const char *unit)
    {
        std::printf("  %-58s %12.6g %s\n", what.c_str(), value, unit);
    }
    void AtMost(const std::string &what, double value, double target, const char *unit)
    {
        Judge(what, value, unit, value <= target, "<=", target);
    }
    void AtLeast(const std::string &what, double value, double target, const char *unit)
    {
        Judge(what, value, unit, value >= target, ">=", target);
    }
    int Missed() const { return m_missed; }

private:
    void Judge(const std::string &what, double value, const char *unit, bool met, const char *sense, double target)
    {
        std::printf("  %-58s %12.6g %-4s (target %s %g) %s\n", what.c_str(), value, unit, sense, target,
                    met ? "met" : "MISSED");
        if (!met)
            ++m_missed;
    }
    int m_missed = 0;
};

} // namespace bench

#endif
