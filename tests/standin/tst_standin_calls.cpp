// The stand-in camera library seen from one thread: codes, settings, timing
// on the driven clock, the pipe, saved settings, faults and unplugging.
#include "standin_fixture.h"
#include "test_pattern.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <numeric>
#include <set>

namespace {

// The order is load-bearing: the numeric value indexes state_names and CallCase::expected, and
// callsByState_data passes it through an int column. A state added or moved here has to be added
// or moved in all of those.
enum class State { uninitialised, closed, open, unplugged };
constexpr std::array state_names = {"uninitialised", "closed", "open", "unplugged"};

// Brings a fresh library with one camera into the state.
bool enter_state(State state)
{
    // The ls_ calls take no handle, so whatever the previous test left in the library is still
    // there until this reset. The later steps build on each other: initialise, then open, then
    // unplug, stopping at the state asked for.
    vxsim_reset(manual_options());
    if (state == State::uninitialised)
        return true;
    if (ls_initialize(1u << 16, line_bytes) != 0)
        return false;
    if (state == State::closed)
        return true;
    if (ls_opendevicebyindex(0) != 0)
        return false;
    // An unplugged camera is one that was opened first and then pulled, not one that was closed.
    // The library still counts it as open, which is why opendevicebyindex expects
    // vxsim_already_open in this state.
    return state == State::open || vxsim_unplug(0);
}

// One row of the state table. The name is both the test row's label and the key call_case looks
// up, so two entries with the same name would leave the second one untested.
struct CallCase {
    const char *name;
    std::function<int32_t()> call;
    std::array<int32_t, 4> expected; // by State
};

// A call needing the open camera.
constexpr std::array<int32_t, 4> on_device = {vxsim_not_initialised, vxsim_not_open, vxsim_ok, vxsim_disconnected};

// Holds every call once with its result in each of the four states. callsByState_data turns it
// into rows and callsByState finds the entry again by name, because a std::function is not put in
// a QTest column.
const std::vector<CallCase> &call_cases()
{
    // Targets for the getters' out parameters. They are static so that the lambdas can use them
    // without a capture and so that they outlive this function. What the calls write there is not
    // checked, only what they return.
    static uint8_t a, b, c;
    static uint32_t u;
    static int32_t i;
    // Not every result is a code. For enumdevices the positive or zero numbers are camera counts:
    // 1 while the camera is there and 0 once it is unplugged. setpacketlength succeeds in all
    // three initialised states, so it needs no camera, and closedevice still succeeds on an
    // unplugged one.
    static const std::vector<CallCase> cases = {
        {"initialize", [] { return ls_initialize(1u << 16, line_bytes); },
         {vxsim_ok, vxsim_already_initialised, vxsim_already_initialised, vxsim_already_initialised}},
        {"enumdevices", [] { return ls_enumdevices(); }, {vxsim_not_initialised, 1, 1, 0}},
        {"opendevicebyindex", [] { return ls_opendevicebyindex(0); },
         {vxsim_not_initialised, vxsim_ok, vxsim_already_open, vxsim_already_open}},
        {"currentdeviceindex", [] { return ls_currentdeviceindex(); }, {vxsim_not_initialised, -1, 0, 0}},
        {"closedevice", [] { return ls_closedevice(); }, {vxsim_not_initialised, vxsim_not_open, vxsim_ok, vxsim_ok}},
        {"setpacketlength", [] { return ls_setpacketlength(line_bytes); },
         {vxsim_not_initialised, vxsim_ok, vxsim_ok, vxsim_ok}},
        {"getpacketlength", [] { return ls_getpacketlength(&i, 100); }, on_device},
        {"customfirmware", [] { return ls_customfirmware(&u, 100); }, on_device},
        {"getpixelcount", [] { return ls_getpixelcount(); },
         {vxsim_not_initialised, vxsim_not_open, 102, vxsim_disconnected}},
        {"setstate", [] { return ls_setstate(1, 100); }, on_device},
        {"getstate", [] { return ls_getstate(&a, 100); }, on_device},
        {"setmode", [] { return ls_setmode(2, 100); }, on_device},
        {"getmode", [] { return ls_getmode(&a, 100); }, on_device},
        {"setinttime", [] { return ls_setinttime(5000, 100); }, on_device},
        {"getinttime", [] { return ls_getinttime(&u, 100); }, on_device},
        {"setgain", [] { return ls_setgain(1, 2, 3, 100); }, on_device},
        {"getgain", [] { return ls_getgain(&a, &b, &c, 100); }, on_device},
        {"setoffset", [] { return ls_setoffset(1, 2, 3, 100); }, on_device},
        {"getoffset", [] { return ls_getoffset(&a, &b, &c, 100); }, on_device},
        {"setcfg1", [] { return ls_setcfg1(0, 100); }, on_device},
        {"getcfg1", [] { return ls_getcfg1(&a, 100); }, on_device},
        {"savesettings", [] { return ls_savesettings(100); }, on_device},
        // The calls without a code: 1 where they give a text or a value.
        {"getvendorname gives a text", [] { return int32_t(ls_getvendorname(0) != nullptr); }, {0, 1, 1, 1}},
        {"getserialnumber gives a text", [] { return int32_t(ls_getserialnumber(0) != nullptr); }, {0, 1, 1, 1}},
        {"getfwversion gives a version", [] { return int32_t(ls_getfwversion(0) != 0); }, {0, 1, 1, 1}},
        {"getsensorname gives a text", [] { return int32_t(ls_getsensorname() != nullptr); }, {0, 0, 1, 0}},
        {"libversion gives a version", [] { return int32_t(ls_libversion() != 0); }, {0, 1, 1, 1}},
        {"waitforpipecount gives 0", [] { return int32_t(ls_waitforpipecount(1, 0)); }, {0, 0, 0, 0}},
        {"getpipe gives 0", [] { return int32_t(ls_getpipe(&a, 1)); }, {0, 0, 0, 0}},
        {"getfps gives 0", [] { return int32_t(ls_getfps()); }, {0, 0, 0, 0}},
    };
    return cases;
}

// The name has to be in the table, since the result of the search is dereferenced directly.
// callsByState_data meets this by taking its names from the same table.
const CallCase &call_case(const QString &name)
{
    const auto &cases = call_cases();
    return *std::find_if(cases.begin(), cases.end(), [&](const CallCase &c) { return name == c.name; });
}

// Lets one data-driven test cover settings whose calls have different signatures. A new value
// needs a case in write_setting and read_setting and an entry in the previous map of
// settingsRoundTrip.
enum class Setting { state, mode, integration, gain, offset, cfg1 };

// Gain and offset read three values from the list, the others one, so the list must be at least
// that long. Apart from integration, values are narrowed to a byte before the call: 256 would
// arrive as 0, so a refusal can only be tested with values up to 255.
int32_t write_setting(Setting setting, const QList<uint> &v)
{
    switch (setting) {
    case Setting::state: return ls_setstate(uint8_t(v[0]), 100);
    case Setting::mode: return ls_setmode(uint8_t(v[0]), 100);
    case Setting::integration: return ls_setinttime(v[0], 100);
    case Setting::gain: return ls_setgain(uint8_t(v[0]), uint8_t(v[1]), uint8_t(v[2]), 100);
    case Setting::offset: return ls_setoffset(uint8_t(v[0]), uint8_t(v[1]), uint8_t(v[2]), 100);
    case Setting::cfg1: return ls_setcfg1(uint8_t(v[0]), 100);
    }
    // Reached by no enumerator. The value differs from the 0 that callers expect for success, so a
    // setting without a case would fail the test.
    return 1;
}

// Returns the values in the same order and number that write_setting takes, so that the two lists
// can be compared directly.
QList<uint> read_setting(Setting setting)
{
    // The getters' codes are ignored, so these fill values stand in for them: a getter that writes
    // nothing yields 238, or 61166 for integration, and the comparison with the expected setting
    // fails.
    uint8_t a = 0xEE, b = 0xEE, c = 0xEE;
    uint32_t u = 0xEEEE;
    switch (setting) {
    case Setting::state: ls_getstate(&a, 100); return {a};
    case Setting::mode: ls_getmode(&a, 100); return {a};
    case Setting::integration: ls_getinttime(&u, 100); return {u};
    case Setting::gain: ls_getgain(&a, &b, &c, 100); return {a, b, c};
    case Setting::offset: ls_getoffset(&a, &b, &c, 100); return {a, b, c};
    case Setting::cfg1: ls_getcfg1(&a, 100); return {a};
    }
    return {};
}

// One captured line, one byte per pixel. QByteArray stores char, which is signed on many
// platforms, so the methods convert to uint8_t before they calculate or compare; otherwise a count
// of 200 would be taken as -56.
struct Line {
    QByteArray bytes;
    uint8_t at(int pixel) const { return uint8_t(bytes[pixel]); }
    // The sum is a double, so an empty line gives 0.0 / 0, which is NaN. Comparisons such as < and
    // > with NaN are false, so a capture that failed in first_line fails the checks built on its
    // mean.
    double mean() const
    {
        return std::accumulate(bytes.begin(), bytes.end(), 0.0, [](double s, char b) { return s + uint8_t(b); })
            / bytes.size();
    }
    // Gives the pixel's index, not its count; of several equally dark pixels it is the first.
    int darkest() const { return int(std::min_element(bytes.begin(), bytes.end(), [](char x, char y) { return uint8_t(x) < uint8_t(y); }) - bytes.begin()); }
};

// The defaults match the camera's power-on settings, as powerOnDefaults checks them, and the seed
// of manual_options. A test therefore names only what it changes. Designated initialisers must
// keep this order of members.
struct Exposure {
    uint32_t integration_us = 10000;
    std::array<uint8_t, 3> gain{};
    std::array<uint8_t, 3> offset{};
    uint64_t seed = 7;
};

// The first line of a fresh camera: same seed and settings give the same
// time and noise, so two captures differ only by what the settings change.
Line first_line(const Exposure &exposure)
{
    // The seed goes into the options before open_fresh, because the reset inside it is what hands
    // the options to the library.
    vxsim_options options = manual_options();
    options.seed = exposure.seed;
    // A failed set-up yields an empty line rather than a test failure here, as this is a plain
    // function outside the test slots.
    if (!open_fresh(options))
        return {};
    // The settings are written before the start so that they apply to the first line. The mode is
    // left alone: the capture relies on the power-on mode 2, free running.
    ls_setinttime(exposure.integration_us, 100);
    ls_setgain(exposure.gain[0], exposure.gain[1], exposure.gain[2], 100);
    ls_setoffset(exposure.offset[0], exposure.offset[1], exposure.offset[2], 100);
    ls_setstate(1, 100);
    // Waits long enough for at least one line. The sensor needs 100 us even for a shorter
    // integration, and the time is rounded up to whole milliseconds: 10 us becomes 100 us and then
    // 1 ms, in which ten lines arrive, while 3000 us gives 3 ms and one line.
    advance(std::chrono::ceil<std::chrono::milliseconds>(std::chrono::microseconds(std::max(exposure.integration_us, 100u))));
    // The pipe hands out the oldest bytes first, so the left end is the first line even when
    // several have arrived.
    return {drain().left(line_bytes)};
}

// Writes the light in a form that environmentOptions can compare with its expected column. The
// level appears without trailing zeros, so 128.5 gives "flat 128.5" and 0 gives "flat 0".
QString light_text(const vxsim_light &light)
{
    switch (light.kind) {
    case vxsim_light_kind::scene: return "scene";
    case vxsim_light_kind::flat: return QString("flat %1").arg(light.level);
    case vxsim_light_kind::dark: return "dark";
    }
    return {};
}

// Runs the camera for the given time on the driven clock, then stops it.
vxsim_counters stream_for(std::chrono::microseconds time)
{
    // The returned counters run on from the last reset and are not those of this run alone. A
    // second call in the same test therefore sees the sum, as packetLengthChangesOnlyAtPowerOn
    // expects. The pipe is not emptied; the caller drains it.
    ls_setstate(1, 100);
    advance(time);
    ls_setstate(0, 100);
    return vxsim_read_counters();
}

} // namespace

// Needed before Setting can be used as a QTest column, and has to stand at global scope, after the
// enum and ahead of the first addColumn<Setting>.
Q_DECLARE_METATYPE(Setting)

class StandinCalls : public QObject {
    Q_OBJECT

private slots:
    // QTest runs this slot once after the last test, so the library is left in a plain state
    // instead of with the faults, options or open camera of whichever test ran last.
    void cleanupTestCase() { vxsim_reset(manual_options()); }

    // QTest pairs slots by name: X_data fills the table and X then runs once per row. Renaming one
    // without the other breaks the pair, and the QFETCH names in X must match the columns added in
    // X_data.
    void callsByState_data();
    void callsByState();
    void nullOutPointersAreRefused_data();
    void nullOutPointersAreRefused();
    void setUpArguments_data();
    void setUpArguments();
    void errorTexts();

    void camerasAreDistinctAndStable();
    void enumerationLeavesOpenCameraOpen();
    void powerOnDefaults();
    void settingsRoundTrip_data();
    void settingsRoundTrip();

    void lineRateFollowsIntegration_data();
    void lineRateFollowsIntegration();
    void triggerGivesOnePacketPerTrigger_data();
    void triggerGivesOnePacketPerTrigger();
    void oneShotGivesOnePacketPerStart();
    void packetLengthChangesOnlyAtPowerOn();
    void fullPipeDropsWholePackets_data();
    void fullPipeDropsWholePackets();
    void fpsIsBytesOfTheLastSecond();

    void integrationScalesTheSignal();
    void gainFollowsTheStepTable_data();
    void gainFollowsTheStepTable();
    void offsetByteShiftsBySignedValue_data();
    void offsetByteShiftsBySignedValue();
    void eachChannelIsItsThirdOfTheLine_data();
    void eachChannelIsItsThirdOfTheLine();
    void seedMakesNoiseReproducible();
    void darkLineDrifts();
    void patternNumbersEveryLine_data();
    void patternNumbersEveryLine();

    void savedSettingsSurviveRestart();
    void stateFileSkipsUnreadableLines();
    void unwritableStateFileFailsTheSave();
    void faultsFailTheNamedCallOnly();
    void unplugAfterStreaming();
    void environmentOptions_data();
    void environmentOptions();
};

// Crosses each call with each state, giving row names such as "setgain/closed". The bound 4 is the
// number of states and has to agree with state_names and with the size of CallCase::expected.
void StandinCalls::callsByState_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("expected");
    for (const auto &c : call_cases()) {
        for (int s = 0; s < 4; ++s)
            QTest::addRow("%s/%s", c.name, state_names[s]) << QString(c.name) << s << int(c.expected[s]);
    }
}

// The state is built anew for each row, because calls such as initialize or closedevice change it.
// The state must be entered before the call, and its own steps are verified so that a broken
// set-up is not mistaken for a wrong code.
void StandinCalls::callsByState()
{
    QFETCH(QString, call);
    QFETCH(int, state);
    QFETCH(int, expected);
    QVERIFY(enter_state(State(state)));
    QCOMPARE(call_case(call).call(), expected);
}

// Gain and offset have three out pointers each. The rows leave out the first, the last and the
// middle one between them, so a check of just the first pointer would be noticed.
void StandinCalls::nullOutPointersAreRefused_data()
{
    QTest::addColumn<QString>("call");
    for (const char *name : {"getpacketlength", "customfirmware", "getstate", "getmode", "getinttime",
                             "getgain first", "getgain last", "getoffset middle", "getcfg1"})
        QTest::newRow(name) << QString(name);
}

void StandinCalls::nullOutPointersAreRefused()
{
    QFETCH(QString, call);
    uint8_t a = 0, b = 0;
    // The keys must match the row names exactly, since at() throws for a missing one. The lambdas
    // that capture by reference use a and b within this function only.
    const std::map<QString, std::function<int32_t()>> calls = {
        {"getpacketlength", [] { return ls_getpacketlength(nullptr, 100); }},
        {"customfirmware", [] { return ls_customfirmware(nullptr, 100); }},
        {"getstate", [] { return ls_getstate(nullptr, 100); }},
        {"getmode", [] { return ls_getmode(nullptr, 100); }},
        {"getinttime", [] { return ls_getinttime(nullptr, 100); }},
        {"getgain first", [&] { return ls_getgain(nullptr, &a, &b, 100); }},
        {"getgain last", [&] { return ls_getgain(&a, &b, nullptr, 100); }},
        {"getoffset middle", [&] { return ls_getoffset(&a, nullptr, &b, 100); }},
        {"getcfg1", [] { return ls_getcfg1(nullptr, 100); }},
    };
    // The camera is open here so that vxsim_not_initialised or vxsim_not_open cannot be the
    // answer; what remains to object to is the null pointer.
    QVERIFY(open_fresh(manual_options()));
    QCOMPARE(calls.at(call)(), vxsim_invalid_argument);
}

// Zero or negative sizes expect vxsim_invalid_argument, while positive sizes that do not fit
// expect vxsim_out_of_range: a 102-byte packet in a 100-byte pipe, or 1122 bytes in 1024. A packet
// of exactly the pipe's size is accepted. Where the first code is a refusal, the second expects
// vxsim_not_initialised.
void StandinCalls::setUpArguments_data()
{
    QTest::addColumn<uint>("buffer");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("initCode");
    QTest::addColumn<int>("laterLength");
    QTest::addColumn<int>("setCode");
    QTest::newRow("ordinary") << 4096u << 102 << vxsim_ok << 408 << vxsim_ok;
    QTest::newRow("packet as big as the pipe") << 408u << 408 << vxsim_ok << 408 << vxsim_ok;
    QTest::newRow("empty pipe") << 0u << 102 << vxsim_invalid_argument << 102 << vxsim_not_initialised;
    QTest::newRow("zero packet length") << 4096u << 0 << vxsim_invalid_argument << 102 << vxsim_not_initialised;
    QTest::newRow("negative packet length") << 4096u << -102 << vxsim_invalid_argument << 102 << vxsim_not_initialised;
    QTest::newRow("packet longer than the pipe") << 100u << 102 << vxsim_out_of_range << 102 << vxsim_not_initialised;
    // One byte above the limit, 268435457. The parentheses are needed because + binds tighter than
    // <<, and the outer << operators stream the values into the row.
    QTest::newRow("pipe beyond 256 MiB") << (256u << 20) + 1 << 102 << vxsim_out_of_range << 102 << vxsim_not_initialised;
    QTest::newRow("later length longer than the pipe") << 1024u << 102 << vxsim_ok << 1122 << vxsim_out_of_range;
    QTest::newRow("later length zero") << 1024u << 102 << vxsim_ok << 0 << vxsim_invalid_argument;
}

// The second call runs even after a refused initialisation, which proves that the refusal left the
// library uninitialised. No camera is opened, as neither call needs one.
void StandinCalls::setUpArguments()
{
    QFETCH(uint, buffer);
    QFETCH(int, length);
    QFETCH(int, initCode);
    QFETCH(int, laterLength);
    QFETCH(int, setCode);
    vxsim_reset(manual_options());
    QCOMPARE(ls_initialize(buffer, length), initCode);
    QCOMPARE(ls_setpacketlength(laterLength), setCode);
}

// Collecting the texts in a set makes duplicates vanish, so equal sizes mean that each code has a
// text of its own. Codes outside the list, here -999 and 7, share one further text that none of
// the known codes uses.
void StandinCalls::errorTexts()
{
    vxsim_reset(manual_options());
    const std::array codes = {vxsim_ok, vxsim_not_initialised, vxsim_no_such_device, vxsim_not_open,
                              vxsim_already_open, vxsim_out_of_range, vxsim_timed_out, vxsim_disconnected,
                              vxsim_invalid_argument, vxsim_already_initialised, vxsim_storage_failed};
    std::set<QString> texts;
    for (int32_t code : codes) {
        const char *text = ls_geterrorstring(code);
        // Checked before the insert, since a null or empty text would otherwise still count as one
        // distinct entry.
        QVERIFY2(text && *text, qPrintable(QString::number(code)));
        texts.insert(text);
    }
    QCOMPARE(texts.size(), codes.size());
    QCOMPARE(ls_geterrorstring(0), "Success");
    const QString unknown = ls_geterrorstring(-999);
    QVERIFY(!texts.count(unknown));
    QCOMPARE(QString(ls_geterrorstring(7)), unknown);
    // Texts stay the library's for good: a pointer taken earlier still reads.
    const char *before = ls_geterrorstring(vxsim_disconnected);
    QVERIFY(open_fresh(manual_options()));
    // QCOMPARE compares two const char pointers by their text, not their address. So this reads
    // through the pointer taken before open_fresh reset the library.
    QCOMPARE(before, ls_geterrorstring(vxsim_disconnected));
}

// Uses eight cameras and reads their details straight after initialisation, before any enumeration
// or opening, then checks that enumerating again leaves the serial numbers at the same indices.
void StandinCalls::camerasAreDistinctAndStable()
{
    vxsim_reset(manual_options(8));
    QCOMPARE(ls_initialize(4096, line_bytes), 0);
    QStringList serials;
    for (int i = 0; i < 8; ++i) {
        QCOMPARE(QString(ls_getproductname(i)), QString("Line Camera 7406"));
        QVERIFY(QByteArray(ls_getvendorname(i)).size() > 0);
        // The shift binds tighter than &, so this takes bits 8 to 15 of the version: 0x0102 would
        // give 1, and 0x0002 would give 0 and fail.
        QVERIFY((ls_getfwversion(i) >> 8 & 0xFF) >= 1);
        serials << ls_getserialnumber(i);
    }
    QCOMPARE(QSet<QString>(serials.begin(), serials.end()).size(), 8);
    QCOMPARE(ls_getserialnumber(8), nullptr);
    QCOMPARE(ls_getserialnumber(-1), nullptr);
    QCOMPARE(ls_getfwversion(8), 0u);

    QCOMPARE(ls_enumdevices(), 8);
    for (int i = 0; i < 8; ++i)
        QCOMPARE(QString(ls_getserialnumber(i)), serials[i]);

    // Valid indices run from 0 to 7, so 8 and -1 are the nearest ones outside. That index 5 opens
    // afterwards shows the failed attempts left nothing open.
    QCOMPARE(ls_opendevicebyindex(8), vxsim_no_such_device);
    QCOMPARE(ls_opendevicebyindex(-1), vxsim_no_such_device);
    QCOMPARE(ls_opendevicebyindex(5), 0);
    QCOMPARE(ls_getpixelcount(), 102);
    QVERIFY(QByteArray(ls_getsensorname()).size() > 0);

    // Having no cameras is not an error for initialisation or enumeration; it shows up as a count
    // of 0 and as vxsim_no_such_device on opening.
    vxsim_reset(manual_options(0));
    QCOMPARE(ls_initialize(4096, line_bytes), 0);
    QCOMPARE(ls_enumdevices(), 0);
    QCOMPARE(ls_opendevicebyindex(0), vxsim_no_such_device);
}

void StandinCalls::enumerationLeavesOpenCameraOpen()
{
    vxsim_reset(manual_options(3));
    QCOMPARE(ls_initialize(4096, line_bytes), 0);
    // Copied into QStrings now, because the indices will name other cameras after the next
    // enumeration.
    const QString first = ls_getserialnumber(0), second = ls_getserialnumber(1), third = ls_getserialnumber(2);
    QCOMPARE(ls_opendevicebyindex(2), 0);
    // A value other than the default 10000, so a camera that was closed and opened again or reset
    // by the enumeration would show.
    QCOMPARE(ls_setinttime(777, 100), 0);

    QVERIFY(vxsim_unplug(0));
    QCOMPARE(ls_enumdevices(), 2);
    // The open camera moved up a place and is still open, settings and all.
    QCOMPARE(ls_currentdeviceindex(), 1);
    QCOMPARE(QString(ls_getserialnumber(0)), second);
    QCOMPARE(QString(ls_getserialnumber(1)), third);
    uint32_t integration = 0;
    QCOMPARE(ls_getinttime(&integration, 100), 0);
    QCOMPARE(integration, 777u);

    // An index names what the latest enumeration found, even once it is gone.
    QCOMPARE(ls_closedevice(), 0);
    // vxsim_unplug and vxsim_replug number the cameras by their fixed place, whereas the ls_ calls
    // use the index from the latest enumeration. Camera 1 here is the one that ls_ index 0 names,
    // since the enumeration without camera 0 moved it up. Hence opening index 0 finds it gone.
    QVERIFY(vxsim_unplug(1));
    QCOMPARE(ls_opendevicebyindex(0), vxsim_disconnected);
    QVERIFY(vxsim_replug(0));
    QVERIFY(vxsim_replug(1));
    QCOMPARE(ls_enumdevices(), 3);
    QCOMPARE(QString(ls_getserialnumber(0)), first);
}

// Other tests lean on these values: first_line on mode 2, and the tests that never set an
// integration on 10000 us, which makes 100 lines a second. If a default changes, their expected
// numbers change with it.
void StandinCalls::powerOnDefaults()
{
    QVERIFY(open_fresh(manual_options()));
    QCOMPARE(read_setting(Setting::state), QList<uint>{0});
    QCOMPARE(read_setting(Setting::mode), QList<uint>{2});
    QCOMPARE(read_setting(Setting::integration), QList<uint>{10000});
    QCOMPARE(read_setting(Setting::gain), (QList<uint>{0, 0, 0}));
    QCOMPARE(read_setting(Setting::offset), (QList<uint>{0, 0, 0}));
    QCOMPARE(read_setting(Setting::cfg1), QList<uint>{0});
    int32_t length = 0;
    QCOMPARE(ls_getpacketlength(&length, 100), 0);
    QCOMPARE(length, 102);
}

// The rows sit on both sides of each limit: integration accepts 10 to 1000000 and refuses 9 and
// 1000001, and a gain step of 31 passes where 32 does not. Offset accepts the upper half of the
// byte range too, and cfg1 keeps its high bits.
void StandinCalls::settingsRoundTrip_data()
{
    QTest::addColumn<Setting>("setting");
    QTest::addColumn<QList<uint>>("value");
    QTest::addColumn<int>("code");
    const int ok = vxsim_ok, refused = vxsim_out_of_range;
    QTest::newRow("state running") << Setting::state << QList<uint>{1} << ok;
    QTest::newRow("state 2 refused") << Setting::state << QList<uint>{2} << refused;
    QTest::newRow("mode one shot") << Setting::mode << QList<uint>{0} << ok;
    QTest::newRow("mode free running") << Setting::mode << QList<uint>{2} << ok;
    QTest::newRow("mode 3 refused") << Setting::mode << QList<uint>{3} << refused;
    QTest::newRow("integration shortest") << Setting::integration << QList<uint>{10} << ok;
    QTest::newRow("integration longest") << Setting::integration << QList<uint>{1000000} << ok;
    QTest::newRow("integration below shortest") << Setting::integration << QList<uint>{9} << refused;
    QTest::newRow("integration zero") << Setting::integration << QList<uint>{0} << refused;
    QTest::newRow("integration above longest") << Setting::integration << QList<uint>{1000001} << refused;
    QTest::newRow("gain per channel") << Setting::gain << QList<uint>{0, 17, 31} << ok;
    QTest::newRow("gain 32 in first channel") << Setting::gain << QList<uint>{32, 0, 0} << refused;
    QTest::newRow("gain 32 in last channel") << Setting::gain << QList<uint>{0, 0, 32} << refused;
    QTest::newRow("offset bytes") << Setting::offset << QList<uint>{127, 128, 255} << ok;
    QTest::newRow("cfg1 low nibble") << Setting::cfg1 << QList<uint>{15} << ok;
    QTest::newRow("cfg1 high bits") << Setting::cfg1 << QList<uint>{0xA3} << ok;
}

void StandinCalls::settingsRoundTrip()
{
    QFETCH(Setting, setting);
    QFETCH(QList<uint>, value);
    QFETCH(int, code);
    // Start from values other than the defaults, so a refusal that resets
    // the setting shows.
    const std::map<Setting, QList<uint>> previous = {
        {Setting::state, {0}}, {Setting::mode, {1}}, {Setting::integration, {777}},
        {Setting::gain, {1, 2, 3}}, {Setting::offset, {4, 5, 6}}, {Setting::cfg1, {9}},
    };
    QVERIFY(open_fresh(manual_options()));
    // A first write puts a known value in place and the second is the one under test. For
    // "integration zero", 777 is written, 0 is refused, and 777 must read back. For gain {32, 0,
    // 0} all of {1, 2, 3} must survive, so a refusal may not store the channels that were in
    // range.
    QCOMPARE(write_setting(setting, previous.at(setting)), 0);
    QCOMPARE(write_setting(setting, value), code);
    QCOMPARE(read_setting(setting), code == vxsim_ok ? value : previous.at(setting));
}

// The count is the number of whole lines in a second: 1000000 / 333 is 3003.003, giving 3003.
// Below 100 us the line time stops shrinking, so 10 us gives the same 10000 lines as 100 us. With
// 1 s, the line that ends just as the second does is counted.
void StandinCalls::lineRateFollowsIntegration_data()
{
    QTest::addColumn<uint>("integration");
    QTest::addColumn<int>("perSecond");
    QTest::newRow("10 us is held to the sensor's 100 us") << 10u << 10000;
    QTest::newRow("100 us") << 100u << 10000;
    QTest::newRow("250 us") << 250u << 4000;
    QTest::newRow("333 us") << 333u << 3003;
    QTest::newRow("10 ms") << 10000u << 100;
    QTest::newRow("1 s") << 1000000u << 1;
}

void StandinCalls::lineRateFollowsIntegration()
{
    QFETCH(uint, integration);
    QFETCH(int, perSecond);
    QVERIFY(open_fresh(manual_options()));
    QCOMPARE(ls_setinttime(integration, 100), 0);
    const auto counters = stream_for(1s);
    QCOMPARE(counters.produced, uint64_t(perSecond));
    QCOMPARE(counters.delivered, uint64_t(perSecond));
    // The default pipe of 2 MiB holds the largest case, 10000 lines or 1020000 bytes, without
    // draining. That is why delivered can equal produced in each row.
    QCOMPARE(drain().size(), perSecond * line_bytes);
}

// At 100 Hz a trigger comes every 10 ms, but a line of 15 ms is still being exposed when the next
// one arrives. Every second trigger is lost, which leaves 50 packets from 100 triggers.
void StandinCalls::triggerGivesOnePacketPerTrigger_data()
{
    QTest::addColumn<double>("hz");
    QTest::addColumn<uint>("integration");
    QTest::addColumn<int>("perSecond");
    QTest::newRow("25 Hz") << 25.0 << 10000u << 25;
    QTest::newRow("3 Hz") << 3.0 << 100u << 3;
    QTest::newRow("triggers during a line are missed") << 100.0 << 15000u << 50;
}

void StandinCalls::triggerGivesOnePacketPerTrigger()
{
    QFETCH(double, hz);
    QFETCH(uint, integration);
    QFETCH(int, perSecond);
    vxsim_options options = manual_options();
    options.trigger_hz = hz;
    QVERIFY(open_fresh(options));
    QCOMPARE(ls_setmode(1, 100), 0);
    QCOMPARE(ls_setinttime(integration, 100), 0);
    QCOMPARE(int(stream_for(1s).produced), perSecond);
}

// In mode 0 the state reads 1 until the clock moves and falls back to 0 by itself after the
// packet, so each shot needs its own start. A free-running camera would make 100 lines in the same
// second. The produced counter adds up over both shots.
void StandinCalls::oneShotGivesOnePacketPerStart()
{
    QVERIFY(open_fresh(manual_options()));
    QCOMPARE(ls_setmode(0, 100), 0);
    uint8_t state = 0;
    for (int shot = 1; shot <= 2; ++shot) {
        QCOMPARE(ls_setstate(1, 100), 0);
        QCOMPARE(ls_getstate(&state, 100), 0);
        QCOMPARE(state, uint8_t(1));
        advance(1s);
        QCOMPARE(ls_getstate(&state, 100), 0);
        QCOMPARE(state, uint8_t(0));
        QCOMPARE(drain().size(), line_bytes);
        QCOMPARE(vxsim_read_counters().produced, uint64_t(shot));
    }
}

// Separates three things: the CFG1 value that can be read back, the packet length the camera took
// from it at power-on, and the length the library expects. CFG1 3 stands for 408 bytes, four lines
// of 102. The camera stays open through the power cycles, so nothing has to be opened again.
void StandinCalls::packetLengthChangesOnlyAtPowerOn()
{
    QVERIFY(open_fresh(manual_options(), 1u << 16, line_bytes));
    int32_t length = 0;
    uint8_t cfg1 = 0;

    QCOMPARE(ls_setcfg1(3, 100), 0);
    QCOMPARE(ls_getpacketlength(&length, 100), 0);
    QCOMPARE(length, 102);
    // At the default 10 ms a line, 100 ms make 10 packets of the old length although CFG1 already
    // reads 3. These 10 remain in the counters for the sums further down.
    QCOMPARE(stream_for(100ms).delivered, 10u);
    QCOMPARE(drain().size(), 10 * line_bytes);

    // Not saved: the power cycle brings back the old CFG1.
    QVERIFY(vxsim_power_cycle(0));
    QCOMPARE(ls_getcfg1(&cfg1, 100), 0);
    QCOMPARE(cfg1, uint8_t(0));
    QCOMPARE(ls_getpacketlength(&length, 100), 0);
    QCOMPARE(length, 102);

    QCOMPARE(ls_setcfg1(3, 100), 0);
    QCOMPARE(ls_savesettings(100), 0);
    QVERIFY(vxsim_power_cycle(0));
    QCOMPARE(ls_getcfg1(&cfg1, 100), 0);
    QCOMPARE(cfg1, uint8_t(3));
    QCOMPARE(ls_getpacketlength(&length, 100), 0);
    QCOMPARE(length, 408);

    // Four lines a packet at the same line rate; none while the library
    // still expects the old length.
    auto counters = stream_for(400ms);
    // A packet now takes four lines of 10 ms, so 400 ms make 10 of them; with the 10 from before,
    // produced is 20. The new ones are all rejected, and no part of them reaches the pipe.
    QCOMPARE(counters.produced, 20u);
    QCOMPARE(counters.rejected, 10u);
    QCOMPARE(drain().size(), 0);

    QCOMPARE(ls_setpacketlength(408), 0);
    counters = stream_for(400ms);
    // Delivered is again a running total: 10 packets of 102 bytes at the start and 10 of 408 now.
    // The rejected ones in between are not in it.
    QCOMPARE(counters.delivered, 20u);
    QCOMPARE(drain().size(), 10 * 408);
}

// A pipe of 1020 bytes holds ten packets, one of 1000 bytes just nine, since the 82 bytes left
// over take no part of a packet. In the last row an hour at 100 us makes 36 million packets in one
// step of the clock. The 10 ms afterwards make 100 more, of which the pipe again takes ten.
void StandinCalls::fullPipeDropsWholePackets_data()
{
    QTest::addColumn<uint>("buffer");
    QTest::addColumn<uint>("integration");
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<quint64>("produced");
    QTest::addColumn<quint64>("delivered");
    QTest::addColumn<int>("refilled"); // packets in the next 10 ms
    QTest::newRow("one second") << 1020u << 10000u << qint64(1) << quint64(100) << quint64(10) << 1;
    QTest::newRow("pipe not a multiple of the packet") << 1000u << 10000u << qint64(1) << quint64(100) << quint64(9) << 1;
    QTest::newRow("clock jumps an hour") << 1020u << 100u << qint64(3600) << quint64(36'000'000) << quint64(10) << 10;
}

void StandinCalls::fullPipeDropsWholePackets()
{
    QFETCH(uint, buffer);
    QFETCH(uint, integration);
    QFETCH(qint64, seconds);
    QFETCH(quint64, produced);
    QFETCH(quint64, delivered);
    QFETCH(int, refilled);
    QVERIFY(open_fresh(manual_options(), buffer));
    QCOMPARE(ls_setinttime(integration, 100), 0);
    // Started directly rather than through stream_for, which would stop the camera: the last step
    // needs it still running to refill the pipe.
    QCOMPARE(ls_setstate(1, 100), 0);
    advance(std::chrono::seconds(seconds));
    const auto counters = vxsim_read_counters();
    QCOMPARE(counters.produced, produced);
    QCOMPARE(counters.delivered, delivered);
    // Each packet made is either delivered or dropped here, as the lengths agree and nothing is
    // rejected.
    QCOMPARE(counters.dropped, produced - delivered);
    QCOMPARE(drain().size(), int(delivered) * line_bytes);

    // Drained, the pipe takes packets again.
    advance(10ms);
    QCOMPARE(drain().size(), refilled * line_bytes);
}

// ls_getfps is measured in bytes delivered over the last second, not in frames. At 10 ms a line,
// that is 100 lines or 10200 bytes in steady running, even though 1.5 s have passed.
void StandinCalls::fpsIsBytesOfTheLastSecond()
{
    QVERIFY(open_fresh(manual_options()));
    QCOMPARE(ls_setstate(1, 100), 0);
    advance(1500ms);
    QCOMPARE(ls_getfps(), 100u * line_bytes);
    drain(); // what the reader takes does not lower what was delivered
    QCOMPARE(ls_getfps(), 100u * line_bytes);
    QCOMPARE(ls_setstate(0, 100), 0);
    advance(500ms);
    // The window now reaches from 1.0 s to 2.0 s, and lines came until 1.5 s, so half remain. The
    // line delivered at exactly 1.0 s is outside it, as is the last one, from 1.5 s, when the
    // clock reads 2.5 s.
    QCOMPARE(ls_getfps(), 50u * line_bytes);
    advance(500ms);
    QCOMPARE(ls_getfps(), 0u);
}

void StandinCalls::integrationScalesTheSignal()
{
    // At gain step 0 the pixels' wells fill before the counts reach 255.
    const Line longest = first_line({.integration_us = 1000000, .gain = {31, 31, 31}});
    const Line shortest = first_line({.integration_us = 10});
    // The cast matches the char that QByteArray stores; every pixel of the line has to sit at the
    // upper clip.
    QCOMPARE(longest.bytes.count(char(255)), line_bytes);
    // The pedestal and the pixels' offsets, next to no light.
    QVERIFY(*std::max_element(shortest.bytes.begin(), shortest.bytes.end()) <= 16);
    const Line ordinary = first_line({.integration_us = 10000});
    QVERIFY(ordinary.mean() > 80 && ordinary.mean() < 200);
    // The shortest exposure serves as the dark level and is taken off both means. Left in, it
    // would pull the ratio towards 1: with a dark level of 8 and signals of 20 and 40, 48 / 28 is
    // 1.71 instead of 2.
    const double ratio = (first_line({.integration_us = 4000}).mean() - shortest.mean())
        / (first_line({.integration_us = 2000}).mean() - shortest.mean());
    QVERIFY2(ratio > 1.9 && ratio < 2.1, qPrintable(QString::number(ratio)));
}

void StandinCalls::gainFollowsTheStepTable_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<double>("factor");
    QTest::newRow("step 1") << 1 << 1.02;
    QTest::newRow("step 10") << 10 << 1.27;
    QTest::newRow("step 20") << 20 << 1.74;
    QTest::newRow("step 31") << 31 << 2.94;
}

// Divides the light signals with and without gain, each with the dark mean removed. The tolerance
// of 1% is narrow enough to tell step 1 from no gain: 1.00 is 0.02 away from 1.02, and 0.0102 is
// allowed. At 3000 us there is room for the factor 2.94; pixels clipped at 255 would lower the
// measured ratio.
void StandinCalls::gainFollowsTheStepTable()
{
    QFETCH(int, step);
    QFETCH(double, factor);
    const auto s = uint8_t(step);
    const double dark = first_line({.integration_us = 10}).mean();
    const double unity = first_line({.integration_us = 3000}).mean() - dark;
    const double gained = first_line({.integration_us = 3000, .gain = {s, s, s}}).mean() - dark;
    QVERIFY2(qAbs(gained / unity - factor) < 0.01 * factor, qPrintable(QString::number(gained / unity)));
}

// The byte is not two's complement. Values up to 127 lift by themselves, and from 128 on the shift
// is 127 minus the byte: 128 gives -1, 200 gives -73 and 255 gives -128.
void StandinCalls::offsetByteShiftsBySignedValue_data()
{
    QTest::addColumn<int>("byte");
    QTest::addColumn<int>("shift");
    QTest::addColumn<uint>("integration"); // keeps the shifted counts off the clip
    QTest::newRow("1 lifts by 1") << 1 << 1 << 10000u;
    QTest::newRow("127 lifts by 127") << 127 << 127 << 3000u;
    QTest::newRow("128 lowers by 1") << 128 << -1 << 10000u;
    QTest::newRow("200 lowers by 73") << 200 << -73 << 10000u;
    QTest::newRow("255 lowers by 128") << 255 << -128 << 10000u;
}

void StandinCalls::offsetByteShiftsBySignedValue()
{
    QFETCH(int, byte);
    QFETCH(int, shift);
    QFETCH(uint, integration);
    const auto b = uint8_t(byte);
    const Line plain = first_line({.integration_us = integration});
    const Line shifted = first_line({.integration_us = integration, .offset = {b, b, b}});
    QCOMPARE(shifted.bytes.size(), line_bytes);
    int compared = 0;
    for (int p = 0; p < line_bytes; ++p) {
        const int expected = plain.at(p) + shift;
        // A count at 0 or 255 may have been clipped, so its true value is unknown, and the same
        // holds for a shifted result at or past either end. With a shift of 127, a plain count of
        // 100 is compared with 227, but one of 130 would need 257 and is skipped.
        if (plain.at(p) == 0 || plain.at(p) == 255 || expected <= 0 || expected >= 255)
            continue;
        QCOMPARE(int(shifted.at(p)), expected);
        ++compared;
    }
    // Guards against a test that passes because nearly all pixels were skipped: at least 20 of the
    // 102 must have been compared.
    QVERIFY2(compared >= 20, qPrintable(QString::number(compared)));
}

void StandinCalls::eachChannelIsItsThirdOfTheLine_data()
{
    QTest::addColumn<int>("channel");
    for (int c = 0; c < 3; ++c)
        QTest::addRow("channel %d", c + 1) << c;
}

// Both captures use the same seed, so the pixels of the other two channels must match exactly,
// noise included. The plain line has to be taken before the exposure is changed.
void StandinCalls::eachChannelIsItsThirdOfTheLine()
{
    QFETCH(int, channel);
    Exposure exposure{.integration_us = 3000};
    const Line plain = first_line(exposure);
    exposure.gain[std::size_t(channel)] = 31;
    exposure.offset[std::size_t(channel)] = 20;
    const Line changed = first_line(exposure);
    for (int p = 0; p < line_bytes; ++p) {
        // Integer division maps pixels 0 to 33 to channel 0, 34 to 67 to channel 1 and 68 to 101
        // to channel 2. Within the channel the rise must exceed the offset of 20, so that the
        // offset alone, without the gain, is not enough.
        if (p / 34 == channel)
            QVERIFY2(changed.at(p) > plain.at(p) + 20, qPrintable(QString::number(p)));
        else
            QVERIFY2(changed.at(p) == plain.at(p), qPrintable(QString::number(p)));
    }
}

// Each capture resets the library, so nothing but the seed can carry over or differ between them.
void StandinCalls::seedMakesNoiseReproducible()
{
    QCOMPARE(first_line({.seed = 11}).bytes, first_line({.seed = 11}).bytes);
    QVERIFY(first_line({.seed = 11}).bytes != first_line({.seed = 12}).bytes);
}

void StandinCalls::darkLineDrifts()
{
    QVERIFY(open_fresh(manual_options()));
    QCOMPARE(ls_setstate(1, 100), 0);
    advance(10ms);
    const Line early{drain().right(line_bytes)};
    // Ten seconds make 1000 lines, or 102000 bytes, which fit in the 2 MiB pipe. This matters
    // because a full pipe drops new packets, and the last line drained would then not be the
    // latest.
    advance(10s);
    const Line late{drain().right(line_bytes)};
    // First makes sure that the darkest pixel really belongs to a dark line, well below the mean,
    // and is not merely the lowest of the noise. Only then does its position say anything about
    // drift.
    for (const Line &line : {early, late})
        QVERIFY(line.at(line.darkest()) < 0.6 * line.mean());
    QVERIFY2(qAbs(early.darkest() - late.darkest()) >= 10,
             qPrintable(QString("%1 %2").arg(early.darkest()).arg(late.darkest())));
}

// Numbers count lines made, not lines delivered. In the second row, 100 lines are made in the
// second; the pipe keeps 0 to 9 and drops 10 to 99, so the next line to get through is 100.
void StandinCalls::patternNumbersEveryLine_data()
{
    QTest::addColumn<uint>("buffer");
    QTest::addColumn<uint>("integration");
    QTest::addColumn<int>("delivered"); // lines in the pipe after a second
    QTest::addColumn<uint>("next");     // number of the line after those
    QTest::newRow("every line reaches the pipe") << (2u << 20) << 100u << 10000 << 10000u;
    QTest::newRow("lines the full pipe dropped leave a gap") << 1020u << 10000u << 10 << 100u;
}

void StandinCalls::patternNumbersEveryLine()
{
    QFETCH(uint, buffer);
    QFETCH(uint, integration);
    QFETCH(int, delivered);
    QFETCH(uint, next);
    vxsim_options options = manual_options();
    options.test_pattern = true;
    options.light = {vxsim_light_kind::flat, 50.0};
    QVERIFY(open_fresh(options, buffer));
    // The pattern is the same whatever the exposure and the light.
    QCOMPARE(ls_setgain(31, 31, 31, 100), 0);
    // With the top gain step this offset would lower an ordinary line by 73 counts, so a pattern
    // that went through the exposure steps would not decode to the expected numbers.
    QCOMPARE(ls_setoffset(200, 200, 200, 100), 0);
    QCOMPARE(ls_setinttime(integration, 100), 0);
    QCOMPARE(ls_setstate(1, 100), 0);
    advance(1s);
    const QByteArray lines = drain();
    QCOMPARE(lines.size(), delivered * line_bytes);
    for (int i = 0; i < delivered; ++i) {
        const auto number = vxsim::pattern_line_number(reinterpret_cast<const uint8_t *>(lines.constData()) + i * line_bytes);
        // The number is optional and is empty when the bytes are no pattern line, so this has to
        // come before it is dereferenced.
        QVERIFY2(number, qPrintable(QString("line %1 is no pattern line").arg(i)));
        QCOMPARE(*number, uint32_t(i));
    }
    // One line time and a little more, so that at least one whole line arrives for either
    // integration: one line at 10 ms, eleven at 100 us. Just the first of them is checked.
    advance(std::chrono::microseconds(integration) + 1ms);
    const QByteArray after = drain();
    QVERIFY(after.size() >= line_bytes);
    QCOMPARE(vxsim::pattern_line_number(reinterpret_cast<const uint8_t *>(after.constData())), std::optional(next));
}

// Plays a restart by resetting the library with the same options, so the state file is what
// carries the settings over. The running state is not restored even though the camera was running
// at the save: it reads 0 afterwards.
void StandinCalls::savedSettingsSurviveRestart()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    vxsim_options options = manual_options(2);
    options.state_file = dir.filePath("cameras.state").toStdString();

    QVERIFY(open_fresh(options, 1u << 16));
    QCOMPARE(ls_setmode(1, 100), 0);
    QCOMPARE(ls_setinttime(2500, 100), 0);
    QCOMPARE(ls_setgain(3, 4, 5, 100), 0);
    QCOMPARE(ls_setoffset(130, 7, 8, 100), 0);
    QCOMPARE(ls_setcfg1(3, 100), 0);
    QCOMPARE(ls_setstate(1, 100), 0);
    QCOMPARE(ls_savesettings(100), 0);
    QCOMPARE(ls_setinttime(4000, 100), 0); // after the save: lost at restart
    // Once the save has returned, no temporary file may be left beside the state file.
    QVERIFY(!QFile::exists(dir.filePath("cameras.state.tmp")));

    QVERIFY(open_fresh(options, 1u << 16));
    QCOMPARE(read_setting(Setting::state), QList<uint>{0});
    QCOMPARE(read_setting(Setting::mode), QList<uint>{1});
    QCOMPARE(read_setting(Setting::integration), QList<uint>{2500});
    QCOMPARE(read_setting(Setting::gain), (QList<uint>{3, 4, 5}));
    QCOMPARE(read_setting(Setting::offset), (QList<uint>{130, 7, 8}));
    QCOMPARE(read_setting(Setting::cfg1), QList<uint>{3});
    int32_t length = 0;
    QCOMPARE(ls_getpacketlength(&length, 100), 0);
    // The saved CFG1 of 3 is applied at power-on, so the length is already 408 without a power
    // cycle in this test.
    QCOMPARE(length, 408);

    // Kept per serial number: the other camera has its factory settings.
    QCOMPARE(ls_closedevice(), 0);
    QCOMPARE(ls_opendevicebyindex(1), 0);
    QCOMPARE(read_setting(Setting::integration), QList<uint>{10000});
}

// As the checks show, a line holds the serial number, mode, integration, three gains, three
// offsets and CFG1. The bad lines carry a trailing word, a gain of 40, an integration of 9, a mode
// of 3, or no fields that fit. They name the same camera, apart from the last, so accepting one
// would replace 1234.
void StandinCalls::stateFileSkipsUnreadableLines()
{
    QTemporaryDir dir;
    QFile file(dir.filePath("cameras.state"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The good line first: a bad one read as good would override it.
    file.write("LC7406-10217 0 1234 1 2 3 4 5 6 1\n"
               "LC7406-10217 2 9000 1 1 1 0 0 0 0 trailing\n"
               "LC7406-10217 2 9000 40 1 1 0 0 0 0\n"
               "LC7406-10217 2 9 1 1 1 0 0 0 0\n"
               "LC7406-10217 3 9000 1 1 1 0 0 0 0\n"
               "garbage\n");
    // Closing flushes the buffered text to disk, which must happen before open_fresh makes the
    // library read the file.
    file.close();
    vxsim_options options = manual_options();
    options.state_file = file.fileName().toStdString();
    QVERIFY(open_fresh(options));
    QCOMPARE(read_setting(Setting::integration), QList<uint>{1234});
    QCOMPARE(read_setting(Setting::offset), (QList<uint>{4, 5, 6}));
}

// The directory in the path is never created, so the file cannot be written. The power cycle then
// shows that a failed save keeps nothing in the camera either: integration returns to 10000, not
// 2500.
void StandinCalls::unwritableStateFileFailsTheSave()
{
    QTemporaryDir dir;
    vxsim_options options = manual_options();
    options.state_file = dir.filePath("missing/cameras.state").toStdString();
    QVERIFY(open_fresh(options));
    QCOMPARE(ls_setinttime(2500, 100), 0);
    QCOMPARE(ls_savesettings(100), vxsim_storage_failed);
    QVERIFY(vxsim_power_cycle(0));
    QCOMPARE(read_setting(Setting::integration), QList<uint>{10000});
}

// Faults are named without the ls_ prefix and come either with the options at reset or through
// vxsim_set_fault. A faulted call returns the given code and has no effect: the camera stays
// closed and the gain stays at 0. Clearing the fault makes the same call work again.
void StandinCalls::faultsFailTheNamedCallOnly()
{
    vxsim_options options = manual_options();
    options.faults = {{"setgain", -5}, {"opendevicebyindex", -2}};
    vxsim_reset(options);
    QCOMPARE(ls_initialize(4096, line_bytes), 0);
    QCOMPARE(ls_opendevicebyindex(0), -2);
    QCOMPARE(ls_currentdeviceindex(), -1);
    QVERIFY(vxsim_clear_fault("opendevicebyindex"));
    QCOMPARE(ls_opendevicebyindex(0), 0);

    QCOMPARE(ls_setgain(1, 1, 1, 100), -5);
    QCOMPARE(read_setting(Setting::gain), (QList<uint>{0, 0, 0}));
    QCOMPARE(ls_setoffset(1, 1, 1, 100), 0);
    QVERIFY(vxsim_set_fault("getoffset", vxsim_timed_out));
    // The null pointers would normally give vxsim_invalid_argument, so this shows that the fault
    // is answered before the arguments are looked at.
    QCOMPARE(ls_getoffset(nullptr, nullptr, nullptr, 100), vxsim_timed_out);
    QVERIFY(vxsim_clear_fault("setgain"));
    QCOMPARE(ls_setgain(1, 1, 1, 100), 0);

    QVERIFY(!vxsim_set_fault("getsensorname", -3)); // gives no code to fail with
    QVERIFY(!vxsim_set_fault("ls_setgain", -3));
    QVERIFY(!vxsim_set_fault("setgain", 0));

    // The new reset replaces the whole fault list. Failing initialize this way leaves the library
    // uninitialised, as the next call confirms.
    options.faults = {{"initialize", -6}};
    vxsim_reset(options);
    QCOMPARE(ls_initialize(4096, line_bytes), -6);
    QCOMPARE(ls_enumdevices(), vxsim_not_initialised);
}

void StandinCalls::unplugAfterStreaming()
{
    vxsim_options options = manual_options(2);
    options.unplug_after = 100ms;
    QVERIFY(open_fresh(options));
    const QString second = ls_getserialnumber(1);
    uint8_t state = 0;

    // Only streaming time counts: 60 ms, a pause, then 40 ms more.
    QCOMPARE(ls_setstate(1, 100), 0);
    advance(60ms);
    QCOMPARE(ls_setstate(0, 100), 0);
    advance(1s);
    QCOMPARE(ls_setstate(1, 100), 0);
    advance(39ms);
    // At 99 ms of streaming the camera still answers; the next millisecond reaches 100 and it is
    // gone. The pause of one second has not counted.
    QCOMPARE(ls_getstate(&state, 100), 0);
    advance(1ms);
    QCOMPARE(ls_getstate(&state, 100), vxsim_disconnected);
    QCOMPARE(ls_getpixelcount(), vxsim_disconnected);
    // The vanished camera keeps its index and blocks opening another until it is closed.
    QCOMPARE(ls_currentdeviceindex(), 0);
    QCOMPARE(ls_opendevicebyindex(1), vxsim_already_open);
    QCOMPARE(ls_closedevice(), 0);
    QCOMPARE(ls_currentdeviceindex(), -1);

    // The first enumeration after the loss finds just the other camera, which moves up to index 0.
    // The next one finds both, with no vxsim_replug in between, and the camera opened then is
    // stopped.
    QCOMPARE(ls_enumdevices(), 1);
    QCOMPARE(QString(ls_getserialnumber(0)), second);
    QCOMPARE(ls_enumdevices(), 2);
    QCOMPARE(ls_opendevicebyindex(0), 0);
    QCOMPARE(ls_getstate(&state, 100), 0);
    QCOMPARE(state, uint8_t(0));
}

// A null QByteArray() stands for an unset variable. Values that are out of range or cannot be read
// expect the default, as with nine cameras giving 1. Faults are judged one by one, so a bad entry
// does not cost the good ones, and they come back sorted by call name whatever their order in the
// variable.
void StandinCalls::environmentOptions_data()
{
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("cameras") << QByteArray("VX7406SIM_CAMERAS") << QByteArray("3") << "3";
    QTest::newRow("no cameras") << QByteArray("VX7406SIM_CAMERAS") << QByteArray("0") << "0";
    QTest::newRow("cameras unset") << QByteArray("VX7406SIM_CAMERAS") << QByteArray() << "1";
    QTest::newRow("nine cameras ignored") << QByteArray("VX7406SIM_CAMERAS") << QByteArray("9") << "1";
    QTest::newRow("camera count not a number") << QByteArray("VX7406SIM_CAMERAS") << QByteArray("2x") << "1";
    QTest::newRow("state file") << QByteArray("VX7406SIM_STATE") << QByteArray("/tmp/s") << "/tmp/s";
    QTest::newRow("trigger") << QByteArray("VX7406SIM_TRIGGER_HZ") << QByteArray("12.5") << "12.5";
    QTest::newRow("trigger zero ignored") << QByteArray("VX7406SIM_TRIGGER_HZ") << QByteArray("0") << "25";
    QTest::newRow("trigger too fast ignored") << QByteArray("VX7406SIM_TRIGGER_HZ") << QByteArray("20000") << "25";
    QTest::newRow("seed") << QByteArray("VX7406SIM_SEED") << QByteArray("18446744073709551615") << "18446744073709551615";
    QTest::newRow("faults") << QByteArray("VX7406SIM_FAULTS") << QByteArray("setgain=-5,opendevicebyindex=-2")
                            << "opendevicebyindex=-2,setgain=-5";
    QTest::newRow("bad faults skipped, good kept") << QByteArray("VX7406SIM_FAULTS")
                                                  << QByteArray("setgain=5,nosuch=-1,getmode,ls_getmode=-3,getcfg1=-4")
                                                  << "getcfg1=-4";
    QTest::newRow("unplug") << QByteArray("VX7406SIM_UNPLUG_MS") << QByteArray("250") << "250";
    QTest::newRow("unplug negative ignored") << QByteArray("VX7406SIM_UNPLUG_MS") << QByteArray("-4") << "none";
    QTest::newRow("pattern") << QByteArray("VX7406SIM_PATTERN") << QByteArray("sequence") << "sequence";
    QTest::newRow("scene") << QByteArray("VX7406SIM_PATTERN") << QByteArray("scene") << "scene";
    QTest::newRow("unknown pattern ignored") << QByteArray("VX7406SIM_PATTERN") << QByteArray("stripes") << "scene";
    QTest::newRow("flat light") << QByteArray("VX7406SIM_LIGHT") << QByteArray("flat:128.5") << "flat 128.5";
    QTest::newRow("flat light at 0") << QByteArray("VX7406SIM_LIGHT") << QByteArray("flat:0") << "flat 0";
    QTest::newRow("dark") << QByteArray("VX7406SIM_LIGHT") << QByteArray("dark") << "dark";
    QTest::newRow("scene light") << QByteArray("VX7406SIM_LIGHT") << QByteArray("scene") << "scene";
    QTest::newRow("light unset") << QByteArray("VX7406SIM_LIGHT") << QByteArray() << "scene";
    QTest::newRow("flat above 255 ignored") << QByteArray("VX7406SIM_LIGHT") << QByteArray("flat:256") << "scene";
    QTest::newRow("flat below 0 ignored") << QByteArray("VX7406SIM_LIGHT") << QByteArray("flat:-1") << "scene";
    QTest::newRow("flat without level ignored") << QByteArray("VX7406SIM_LIGHT") << QByteArray("flat") << "scene";
    QTest::newRow("flat level not a number ignored") << QByteArray("VX7406SIM_LIGHT") << QByteArray("flat:nan") << "scene";
    QTest::newRow("unknown light ignored") << QByteArray("VX7406SIM_LIGHT") << QByteArray("bright") << "scene";
}

void StandinCalls::environmentOptions()
{
    QFETCH(QByteArray, variable);
    QFETCH(QByteArray, value);
    QFETCH(QString, expected);
    // qgetenv gives a null array for an unset variable, which lets the restore below tell "was not
    // set" from a value.
    const QByteArray saved = qgetenv(variable);
    if (value.isNull())
        qunsetenv(variable);
    else
        qputenv(variable, value);
    // The options are read while the variable is changed, and it is put back before anything is
    // compared. QCOMPARE returns from the function on failure, so a restore placed after it could
    // be skipped and the value would leak into later rows.
    const vxsim_options options = vxsim_options_from_environment();
    if (saved.isNull())
        qunsetenv(variable);
    else
        qputenv(variable, saved);

    // Only the option that belongs to the row's variable is turned into text, so each expected
    // value fits one string column. Variables without a branch of their own fall through to the
    // fault list.
    QString actual;
    if (variable == "VX7406SIM_CAMERAS")
        actual = QString::number(options.cameras);
    else if (variable == "VX7406SIM_STATE")
        actual = QString::fromStdString(options.state_file);
    else if (variable == "VX7406SIM_TRIGGER_HZ")
        actual = QString::number(options.trigger_hz);
    else if (variable == "VX7406SIM_SEED")
        actual = QString::number(options.seed);
    else if (variable == "VX7406SIM_UNPLUG_MS")
        actual = options.unplug_after ? QString::number(options.unplug_after->count()) : "none";
    else if (variable == "VX7406SIM_PATTERN")
        actual = options.test_pattern ? "sequence" : "scene";
    else if (variable == "VX7406SIM_LIGHT")
        actual = light_text(options.light);
    else {
        QStringList faults;
        for (const auto &[call, code] : options.faults)
            faults << QString("%1=%2").arg(QString::fromStdString(call)).arg(code);
        actual = faults.join(',');
    }
    QCOMPARE(actual, expected);
}

// Runs the tests without creating a QCoreApplication. None of them needs an event loop, because
// time moves only when advance is called.
QTEST_APPLESS_MAIN(StandinCalls)
#include "tst_standin_calls.moc"
