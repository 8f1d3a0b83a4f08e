// The program streaming the stand-in's test pattern, for recordings to be
// read back and checked against it (readback.h).
#ifndef LINESCOPE_RECORDINGCHECK_H
#define LINESCOPE_RECORDINGCHECK_H

#include "capture/linebuffer.h"
#include "readback.h"
#include "systemtest.h"
#include "tickgate.h"

#include <QTest>

#include <optional>

// One camera that streams the test pattern; with a manual clock, lines
// come only as the test moves the clock.
inline vxsim_options PatternCamera(bool manualClock = false)
{
    vxsim_options options = Cameras(1);
    options.test_pattern = true;
    options.manual_clock = manualClock;
    return options;
}

// One fresh program a test, its camera streaming the pattern; a test may
// make it again on the test's clocks.
class PatternProgram
{
public:
    void Start() { m_program.emplace(PatternCamera()); }

    // Made again: its camera streams at 10 000 lines a second as the test
    // moves the stand-in's clock, its reader hands over as the test moves
    // the reader's. Returns with the reader waiting in the library.
    void RestartOnManualClocks()
    {
        m_program.reset();
        tickgate::Install();
        m_manualClocks = true;
        m_program.emplace(PatternCamera(true));
        STEP(EnumerateAndStart());
        Form1->ed_exptime->setText("100");
        QTest::mouseClick(Form1->btn_exptime, Qt::LeftButton);
        vxsim_await_waiters(1);
    }

    void End()
    {
        if (m_manualClocks)
            tickgate::ReadyForStop();
        m_program.reset();
        tickgate::Remove();
        m_manualClocks = false;
    }

private:
    std::optional<Program> m_program;
    bool m_manualClocks = false;
};

#endif
