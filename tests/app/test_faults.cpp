// A library that fails or answers oddly at each of its calls, met in the
// middle of a whole operator's session: enumerate two cameras, open the
// first, stream a frame, change every setting, look at Info, close. Whatever
// the library does, the program must not crash (the sanitizer build catches
// an index past a buffer), must report what it reports, must show nothing it
// was not told, and must work again once the library behaves.
#include "apptest.h"

#include "chart/framechart.h"

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <set>

using namespace std::chrono_literals;

namespace {

constexpr int PatienceMs = 10000;

// What the session saw, step by step: "gain" is the status line after the
// gain change, "info vendor" a label of the Info dialog, and so on.
using Seen = QMap<QString, QString>;

Seen operator+(Seen base, const Seen &over)
{
    for (auto it = over.begin(); it != over.end(); ++it)
        base[it.key()] = it.value();
    return base;
}

// The library's functions, all of which the table below must make misbehave.
const std::set<std::string> LibraryFunctions{
    "ls_initialize",     "ls_enumdevices",     "ls_getvendorname",     "ls_getproductname",
    "ls_getserialnumber", "ls_getfwversion",   "ls_opendevicebyindex", "ls_currentdeviceindex",
    "ls_closedevice",    "ls_setpacketlength", "ls_getpacketlength",   "ls_customfirmware",
    "ls_getpixelcount",  "ls_getsensorname",   "ls_libversion",        "ls_setstate",
    "ls_getstate",       "ls_setmode",         "ls_getmode",           "ls_setinttime",
    "ls_getinttime",     "ls_setgain",         "ls_getgain",           "ls_setoffset",
    "ls_getoffset",      "ls_setcfg1",         "ls_getcfg1",           "ls_savesettings",
    "ls_geterrorstring", "ls_waitforpipecount", "ls_getpipe",          "ls_getfps",
};

const QString CfgBoxText = "Changes takes effect after reboot - Power OFF/ON";

// A session against a library that behaves.
const Seen Sound{
    {"listing", "2 DEVICE(S) FOUND"},
    {"entries", "2"},
    {"entry 0", "Product0 SN0"},
    {"open", "OPEN DEVICE: OK"},
    {"open button", "Close"},
    {"reader", "running"},
    {"gain shown", "1.00@0"},
    {"offset shown", "0@0"},
    {"int time shown", "10000"},
    {"start shown", "Start"},
    {"mode shown", "One Shot"},
    {"frames shown", "1"},
    {"handed over", "1"},
    {"FPS", "FPS: 10"},
    {"MEM", "MEM: 0 Bytes"},
    {"chart", "0,49,50,101"},
    {"gain", "SET GAIN: OK"},
    {"gain label", "1.02"},
    {"offset", "SET OFFSET: OK"},
    {"offset label", "-1"},
    {"int time", "SET INT TIME: OK"},
    {"mode", "SET MODE: OK"},
    {"start", "-"},
    {"start button", "Stop"},
    {"save", "SAVE SETTINGS: OK"},
    {"cfg1", "SET CFG1: OK"},
    {"cfg1 box", CfgBoxText},
    {"info", "-"},
    {"info vendor", "Vendor"},
    {"info product", "Product0"},
    {"info serialno", "SN0"},
    {"info fwversion", "V1.05"},
    {"info pixel", "102"},
    {"info sensor", "Sensor"},
    {"info packetlength", "102 Bytes"},
    {"info custom", "0"},
    {"info libversion", "V2.03"},
    {"close", "USB DEVICE CLOSED"},
    {"close button", "Open"},
    {"reader at end", "none"},
};

// The settings column as the window starts: nothing was read into it.
const Seen NothingRead{{"gain shown", "0,00@0"},    {"offset shown", "0@0"},  {"int time shown", "10000"},
                       {"start shown", "Start"},    {"mode shown", "One Shot"}, {"frames shown", "1"}};

const Seen NothingStreamed{{"handed over", "0"}, {"FPS", "FPS: 0"}, {"MEM", "MEM: 0"}, {"chart", "0,0,0,0"}};

Seen NotOpened(const QString &status)
{
    return Seen{{"open", status}, {"open button", "Open"}, {"reader", "none"}} + NothingRead + NothingStreamed;
}

// Every report of a success, with the library's text for 0 as given.
Seen SuccessReadAs(const QString &text)
{
    Seen out;
    for (const char *key : {"open", "gain", "offset", "int time", "mode", "save", "cfg1"}) {
        QString report = Sound[key];
        report.chop(2);
        out[key] = report + text;
    }
    return out;
}

struct Fault
{
    std::string function; // the one that misbehaves
    std::function<void()> script;
    Seen differs; // what the session shows otherwise than with a sound library
};

std::function<void()> Answers(const std::string &name, fake::Value value)
{
    return [=] { fake::answer(name, value); };
}

std::function<void()> Yields(const std::string &name, std::vector<fake::Value> values)
{
    return [=] { fake::outputs(name, values); };
}

// Fails, and fills the out values all the same: the program must not take them.
std::function<void()> FailsYielding(const std::string &name, fake::Value code, std::vector<fake::Value> values)
{
    return [=] {
        fake::outputs(name, values);
        fake::answer(name, code);
    };
}

std::function<void()> GivesText(const std::string &name, fake::Value index, fake::Text text)
{
    return [=] { fake::text(name, index, text); };
}

const Seen NoInfoAsked{{"info vendor", "---"}, {"info product", "---"}, {"info serialno", "---"},
                       {"info fwversion", "---"}, {"info pixel", "---"}, {"info sensor", "---"},
                       {"info packetlength", "---"}, {"info custom", "---"}, {"info libversion", "---"}};

// With no camera listed nothing opens; the settings handlers still ask
// the library, and Open and Info ask nothing.
const Seen NoneListed = NotOpened("No DEVICES FOUND") + NoInfoAsked +
                        Seen{{"listing", "(not listed)"}, {"entries", "0"}, {"entry 0", ""}, {"close", "-"}};

// Rows are named "<function>: <what it does>".
std::vector<std::pair<std::string, Fault>> FaultTable()
{
    const auto answering = [](const std::string &name, fake::Value code, Seen differs) {
        return Fault{name, Answers(name, code), std::move(differs)};
    };
    return {
        {"initialize: fails, unseen", answering("ls_initialize", -1, {})},
        {"initialize: answers a positive code, unseen", answering("ls_initialize", 7, {})},

        {"enumdevices: an error count lists nothing", answering("ls_enumdevices", -1, NoneListed)},
        {"enumdevices: none", answering("ls_enumdevices", 0, NoneListed)},
        {"enumdevices: the most an int holds is capped, not listed",
         answering("ls_enumdevices", 0x7fffffff, {{"listing", "64 DEVICE(S) FOUND"}, {"entries", "64"}})},
        {"enumdevices: just past the cap", answering("ls_enumdevices", 65, {{"listing", "64 DEVICE(S) FOUND"}, {"entries", "64"}})},

        {"getvendorname: null", {"ls_getvendorname", GivesText("ls_getvendorname", 0, {}), {{"info vendor", ""}}}},
        {"getvendorname: not UTF-8",
         {"ls_getvendorname", GivesText("ls_getvendorname", 0, "V\xff"), {{"info vendor", "V\uFFFD"}}}},
        {"getproductname: null",
         {"ls_getproductname", GivesText("ls_getproductname", 0, {}), {{"entry 0", " SN0"}, {"info product", ""}}}},
        {"getserialnumber: null",
         {"ls_getserialnumber", GivesText("ls_getserialnumber", 0, {}),
          {{"entry 0", "Product0 "}, {"info serialno", ""}}}},

        {"getfwversion: all bits set", answering("ls_getfwversion", 0xffffffff, {{"info fwversion", "V255.255"}})},
        {"getfwversion: high bits carry nothing", answering("ls_getfwversion", 0xabcd0105, {{"info fwversion", "V1.05"}})},
        {"getfwversion: 0", answering("ls_getfwversion", 0, {{"info fwversion", "V0.00"}})},

        // Closing finds no camera open, so the Open button tries again.
        {"opendevicebyindex: fails",
         answering("ls_opendevicebyindex", -4, NotOpened("OPEN DEVICE: error -4") + Seen{{"close", "OPEN DEVICE: error -4"}})},
        {"opendevicebyindex: a positive code",
         answering("ls_opendevicebyindex", 1, NotOpened("OPEN DEVICE: error 1") + Seen{{"close", "OPEN DEVICE: error 1"}})},

        {"currentdeviceindex: claims a camera open that is not",
         answering("ls_currentdeviceindex", 0, NotOpened("USB DEVICE CLOSED"))},
        {"currentdeviceindex: claims the other camera open",
         answering("ls_currentdeviceindex", 5, NotOpened("USB DEVICE CLOSED"))},
        {"currentdeviceindex: denies the camera it opened",
         answering("ls_currentdeviceindex", -1,
                   NotOpened("OPEN DEVICE: CAMERA NOT OPEN") + Seen{{"close", "OPEN DEVICE: CAMERA NOT OPEN"}})},
        {"currentdeviceindex: the lowest int",
         answering("ls_currentdeviceindex", -0x7fffffff - 1,
                   NotOpened("OPEN DEVICE: CAMERA NOT OPEN") + Seen{{"close", "OPEN DEVICE: CAMERA NOT OPEN"}})},

        {"closedevice: fails, unseen", answering("ls_closedevice", -1, {})},

        // The camera's longer packets make the program tell the library; a
        // refusal leaves the camera closed and is reported, and the refused
        // length is not taken for the library's, so the next Open tries
        // again and the camera stays closed.
        {"setpacketlength: refuses",
         {"ls_setpacketlength",
          [] {
              fake::outputs("ls_getpacketlength", {204});
              fake::answer("ls_setpacketlength", -9);
          },
          NotOpened("OPEN DEVICE: error -9") + Seen{{"info packetlength", "204 Bytes"},
                                                   {"close", "OPEN DEVICE: error -9"}}}},

        {"getpacketlength: fails, yielding another length",
         {"ls_getpacketlength", FailsYielding("ls_getpacketlength", -6, {204}), {{"info packetlength", "???"}}}},
        {"getpacketlength: 0", {"ls_getpacketlength", Yields("ls_getpacketlength", {0}), {{"info packetlength", "0 Bytes"}}}},
        {"getpacketlength: negative",
         {"ls_getpacketlength", Yields("ls_getpacketlength", {-1}), {{"info packetlength", "-1 Bytes"}}}},
        {"getpacketlength: the most an int holds",
         {"ls_getpacketlength", Yields("ls_getpacketlength", {0x7fffffff}), {{"info packetlength", "2147483647 Bytes"}}}},

        {"customfirmware: fails, yielding a value",
         {"ls_customfirmware", FailsYielding("ls_customfirmware", -2, {5}), {{"info custom", "???"}}}},
        {"customfirmware: all bits set",
         {"ls_customfirmware", Yields("ls_customfirmware", {0xffffffff}), {{"info custom", "4294967295"}}}},

        {"getpixelcount: negative", answering("ls_getpixelcount", -1, {{"info pixel", "-1"}})},
        {"getpixelcount: the most an int holds", answering("ls_getpixelcount", 0x7fffffff, {{"info pixel", "2147483647"}})},
        {"getpixelcount: 0", answering("ls_getpixelcount", 0, {{"info pixel", "0"}})},

        {"getsensorname: null", {"ls_getsensorname", GivesText("ls_getsensorname", 0, {}), {{"info sensor", ""}}}},

        {"libversion: all bits set", answering("ls_libversion", 0xffffffff, {{"info libversion", "V255.255"}})},
        {"libversion: only high bits", answering("ls_libversion", 0x12340000, {{"info libversion", "V0.00"}})},

        // The set after opening is silent; only the Start button reports.
        {"setstate: fails", answering("ls_setstate", -3, {{"start", "SET STATE: error -3"}, {"start button", "Start"}})},
        {"getstate: fails, yielding running",
         {"ls_getstate", FailsYielding("ls_getstate", -3, {1}),
          {{"start shown", "Start"}, {"start", "GET STATE: error -3"}, {"start button", "Start"}}}},
        {"getstate: 255 counts as running by its low bit",
         {"ls_getstate", Yields("ls_getstate", {255}), {{"start shown", "Stop"}, {"start button", "Start"}}}},

        {"setmode: fails", answering("ls_setmode", -2, {{"mode", "SET MODE: error -2"}})},
        {"getmode: fails, yielding free running",
         {"ls_getmode", FailsYielding("ls_getmode", -8, {2}), {}}},
        {"getmode: 3 has no entry", {"ls_getmode", Yields("ls_getmode", {3}), {}}},
        {"getmode: 255 has no entry", {"ls_getmode", Yields("ls_getmode", {255}), {}}},
        {"getmode: 6 is free running by its low bits",
         {"ls_getmode", Yields("ls_getmode", {6}), {{"mode shown", "Free Running"}}}},

        {"setinttime: fails", answering("ls_setinttime", -5, {{"int time", "SET INT TIME: error -5"}})},
        {"getinttime: fails, yielding a time", {"ls_getinttime", FailsYielding("ls_getinttime", -8, {777}), {}}},
        {"getinttime: all bits set",
         {"ls_getinttime", Yields("ls_getinttime", {0xffffffff}), {{"int time shown", "4294967295"}}}},

        {"setgain: fails", answering("ls_setgain", -5, {{"gain", "SET GAIN: error -5"}})},
        {"getgain: fails, yielding a step", {"ls_getgain", FailsYielding("ls_getgain", -8, {20, 20, 20}), {{"gain shown", "0,00@0"}}}},
        {"getgain: 255 is held at the top step",
         {"ls_getgain", Yields("ls_getgain", {255, 255, 255}), {{"gain shown", "2.94@31"}, {"gain label", "2.77"}}}},
        {"getgain: 32 is held at the top step",
         {"ls_getgain", Yields("ls_getgain", {32, 32, 32}), {{"gain shown", "2.94@31"}, {"gain label", "2.77"}}}},
        {"getgain: unequal steps show the first",
         {"ls_getgain", Yields("ls_getgain", {3, 200, 7}), {{"gain shown", "1.07@3"}, {"gain label", "1.09"}}}},

        {"setoffset: fails", answering("ls_setoffset", -5, {{"offset", "SET OFFSET: error -5"}})},
        {"getoffset: fails, yielding an offset", {"ls_getoffset", FailsYielding("ls_getoffset", -8, {130, 130, 130}), {}}},
        {"getoffset: 255 is the lowest",
         {"ls_getoffset", Yields("ls_getoffset", {255, 255, 255}), {{"offset shown", "-128@-128"}, {"offset label", "-127"}}}},
        {"getoffset: 128 is -1",
         {"ls_getoffset", Yields("ls_getoffset", {128, 0, 255}), {{"offset shown", "-1@-1"}, {"offset label", "-2"}}}},

        {"setcfg1: fails, no box", answering("ls_setcfg1", -5, {{"cfg1", "SET CFG1: error -5"}, {"cfg1 box", "none"}})},
        {"getcfg1: fails, yielding a count", {"ls_getcfg1", FailsYielding("ls_getcfg1", -8, {7}), {}}},
        {"getcfg1: all bits set is 16 frames", {"ls_getcfg1", Yields("ls_getcfg1", {0xff}), {{"frames shown", "16"}}}},
        {"getcfg1: high bits carry nothing", {"ls_getcfg1", Yields("ls_getcfg1", {0x10}), {}}},

        {"savesettings: fails", answering("ls_savesettings", -5, {{"save", "SAVE SETTINGS: error -5"}})},
        {"savesettings: the lowest int", answering("ls_savesettings", -0x7fffffff - 1, {{"save", "SAVE SETTINGS: error -2147483648"}})},

        {"geterrorstring: null for success",
         {"ls_geterrorstring", GivesText("ls_geterrorstring", 0, {}), SuccessReadAs("")}},
        {"geterrorstring: not UTF-8",
         {"ls_geterrorstring", GivesText("ls_geterrorstring", 0, "\xc3"), SuccessReadAs("\uFFFD")}},
        {"geterrorstring: null for a failure",
         {"ls_geterrorstring",
          [] {
              fake::answer("ls_setgain", -5);
              fake::text("ls_geterrorstring", -5, {});
          },
          {{"gain", "SET GAIN: "}}}},

        // The pipe: the reader's calls, none of them reported.
        {"waitforpipecount: nothing waiting", answering("ls_waitforpipecount", 0, NothingStreamed)},
        {"waitforpipecount: a byte short of a frame", answering("ls_waitforpipecount", 101, NothingStreamed)},
        {"waitforpipecount: all bits set", answering("ls_waitforpipecount", 0xffffffff, {{"MEM", "MEM: -103 Bytes"}})},
        {"getpipe: copies nothing", answering("ls_getpipe", 0, NothingStreamed)},
        {"getpipe: claims 5000 bytes, shows one frame", answering("ls_getpipe", 5000, {})},
        {"getpipe: claims all bits set", answering("ls_getpipe", 0xffffffff, {})},
        {"getpipe: half a frame leaves the rest of the line",
         answering("ls_getpipe", 50, {{"chart", "0,49,0,0"}, {"MEM", "MEM: 52 Bytes"}})},
        {"getfps: 0", answering("ls_getfps", 0, {{"FPS", "FPS: 0"}})},
        {"getfps: all bits set", answering("ls_getfps", 0xffffffff, {{"FPS", "FPS: 42107522"}})},
    };
}

int faultCasesRun = 0;

// Ends the modal window the next handler brings up, once it is up: OK of a
// message box, Close of the Info dialog. Noted: the box's text, or "none".
class ModalCloser : public QObject
{
public:
    ModalCloser()
    {
        QTimer::singleShot(0, this, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                seen = box->text();
                box->button(QMessageBox::Ok)->click();
            } else if (auto *close = modal->findChild<QPushButton *>("btn_close")) {
                seen = modal->objectName();
                QTest::mouseClick(close, Qt::LeftButton);
            }
            if (modal->isVisible()) {
                seen += " (still up)";
                if (auto *dialog = qobject_cast<QDialog *>(modal))
                    dialog->done(-1);
            }
        });
    }
    QString seen = "none";
};

// Serves the window's events until the reader has begun its n-th wait on
// the pipe. A reader that hands over blocks until this thread has run the
// hand-over, so by then all it read before is on screen.
bool ServeUntilPipeWait(int n)
{
    static int generation = 0;
    static QEventLoop *serving = nullptr;
    const int mine = ++generation;
    fake::onCall("ls_waitforpipecount", [mine, n] {
        if (fake::count("ls_waitforpipecount") >= n)
            QMetaObject::invokeMethod(qApp, [mine] {
                if (serving && generation == mine)
                    serving->exit(0);
            }, Qt::QueuedConnection);
    });
    QEventLoop loop;
    QTimer::singleShot(PatienceMs, &loop, [&loop] { loop.exit(1); });
    serving = &loop;
    const bool reached = fake::count("ls_waitforpipecount") >= n || loop.exec() == 0;
    serving = nullptr;
    fake::onCall("ls_waitforpipecount", nullptr);
    return reached;
}

std::vector<uint8_t> RisingFrame()
{
    std::vector<uint8_t> frame(FrameLength);
    for (int i = 0; i < FrameLength; ++i)
        frame[i] = static_cast<uint8_t>(i);
    return frame;
}

QString Settled(const QLabel *label, int position)
{
    return label->text() + "@" + QString::number(position);
}

// Runs one step of the operator's, from a status line of "-", and notes
// the status line it leaves.
void Step(Seen &seen, const QString &name, const std::function<void()> &act)
{
    Form1->ShowStatus("-");
    act();
    seen[name] = Status();
}

// Moves a bar one step by the keyboard: by the first key, or by the other
// where the first finds the bar at its end.
void Nudge(QSlider *bar, Qt::Key first, Qt::Key other)
{
    bar->setFocus();
    const int before = bar->value();
    QTest::keyClick(bar, first);
    if (bar->value() == before)
        QTest::keyClick(bar, other);
}

// The operator's session. The faulted pipe function keeps its scripted
// answer; the others deliver one rising frame.
void Session(Seen &seen, const std::string &faulted)
{
    QString listing = "(not listed)";
    fake::onCall("ls_getproductname", [&listing] {
        if (listing == "(not listed)")
            listing = Status();
    });
    if (faulted != "ls_enumdevices")
        fake::answerOnce("ls_enumdevices", 2);
    Step(seen, "open", [] { QTest::mouseClick(Form1->btn_enum, Qt::LeftButton); });
    fake::onCall("ls_getproductname", nullptr);
    seen["listing"] = listing;
    seen["entries"] = QString::number(Form1->cb_devices->count());
    seen["entry 0"] = Form1->cb_devices->itemText(0);
    seen["open button"] = Form1->btn_open->text();
    seen["reader"] = Reader ? "running" : "none";
    seen["gain shown"] = Settled(Form1->lb_gain, Form1->tb_gain->value());
    seen["offset shown"] = Settled(Form1->lb_offset, Form1->tb_offset->value());
    seen["int time shown"] = Form1->ed_exptime->text();
    seen["start shown"] = Form1->btn_start->text();
    seen["mode shown"] = Form1->cb_mode->currentText();
    seen["frames shown"] = Form1->ed_numframes->text();

    QSignalSpy handedOver(Form1->Chart1, &FrameChart::PointsChanged);
    if (Reader) {
        // The frame first: a read that comes between two of these lines
        // still leaves it in the reader's buffer.
        fake::frameOnce(RisingFrame());
        if (faulted != "ls_getpipe")
            fake::answerOnce("ls_getpipe", FrameLength);
        if (faulted != "ls_getfps")
            fake::answerOnce("ls_getfps", 1020);
        if (faulted != "ls_waitforpipecount")
            fake::answerOnce("ls_waitforpipecount", FrameLength);
        // Counted once the answer is there: the wait that takes it is one
        // counted already or the next, so the one after that comes after
        // its pass. Counted before, a slow test thread lets a wait give up
        // in between, and the count is reached before the pass is done.
        const int waits = fake::count("ls_waitforpipecount");
        QVERIFY(ServeUntilPipeWait(waits + 2));
    }
    seen["handed over"] = QString::number(handedOver.count());
    seen["FPS"] = Status(1);
    seen["MEM"] = Status(2);
    QStringList chart;
    for (int i : {0, 49, 50, 101})
        chart << QString::number(Form1->Chart1LineSeries1->Point(i).y());
    seen["chart"] = chart.join(',');

    Step(seen, "gain", [] { Nudge(Form1->tb_gain, Qt::Key_Right, Qt::Key_Left); });
    seen["gain label"] = Form1->lb_gain->text();
    Step(seen, "offset", [] { Nudge(Form1->tb_offset, Qt::Key_Left, Qt::Key_Right); });
    seen["offset label"] = Form1->lb_offset->text();
    Step(seen, "int time", [] {
        Form1->ed_exptime->setText("250");
        QTest::mouseClick(Form1->btn_exptime, Qt::LeftButton);
    });
    Step(seen, "mode", [] {
        Form1->cb_mode->setFocus();
        QTest::keyClick(Form1->cb_mode, Form1->cb_mode->currentIndex() < 2 ? Qt::Key_Down : Qt::Key_Up);
    });
    Step(seen, "start", [] { QTest::mouseClick(Form1->btn_start, Qt::LeftButton); });
    seen["start button"] = Form1->btn_start->text();
    Step(seen, "save", [] { QTest::mouseClick(Form1->btn_savesettings, Qt::LeftButton); });
    Step(seen, "cfg1", [&seen] {
        ModalCloser closer;
        QTest::mouseClick(Form1->btn_setcfg, Qt::LeftButton);
        seen["cfg1 box"] = closer.seen;
    });
    Step(seen, "info", [] {
        ModalCloser closer;
        QTest::mouseClick(Form1->btn_info, Qt::LeftButton);
        QCOMPARE(closer.seen, QString("fminfo"));
    });
    for (const char *label : {"vendor", "product", "serialno", "fwversion", "pixel", "sensor", "packetlength", "custom",
                              "libversion"})
        seen[QString("info ") + label] = fminfo->findChild<QLabel *>(QString("lb_") + label)->text();
    Step(seen, "close", [] { QTest::mouseClick(Form1->btn_open, Qt::LeftButton); });
    seen["close button"] = Form1->btn_open->text();
    seen["reader at end"] = Reader ? "running" : "none";
}

} // namespace

Q_DECLARE_METATYPE(Fault)

class TestFaults : public QObject
{
    Q_OBJECT

    std::unique_ptr<App> app;

private slots:
    void init()
    {
        FailOnBrokenConnections();
        TThCamReader::SetTickSource(AlwaysDue);
    }
    void cleanup() { app.reset(); }
    void cleanupTestCase() { qInfo("%d fault cases ran", faultCasesRun); }

    void everyLibraryFunctionIsFaulted()
    {
        std::set<std::string> faulted;
        for (const auto &[name, fault] : FaultTable())
            faulted.insert(fault.function);
        QCOMPARE(faulted.size(), size_t(32));
        QVERIFY(faulted == LibraryFunctions);
    }

    void sessionSurvivesTheFault_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::newRow("sound library") << Fault{"", [] {}, {}};
        for (const auto &[name, fault] : FaultTable())
            QTest::newRow(name.c_str()) << fault;
    }
    void sessionSurvivesTheFault()
    {
        QFETCH(Fault, fault);
        // Made against a library that misbehaves from the start: its first
        // call is made while the windows are made.
        app = std::make_unique<App>([&fault] {
            fake::setPipeIdle(2ms); // a silent camera that lets the reader stop soon
            fault.script();
        });

        Seen seen;
        Session(seen, fault.function);
        if (QTest::currentTestFailed())
            return;
        const bool faulty = !fault.function.empty();
        if (faulty)
            QVERIFY2(fake::count(fault.function) > 0, "the session never met the fault");

        const Seen expected = Sound + fault.differs;
        QCOMPARE(seen.keys(), expected.keys());
        for (auto it = expected.begin(); it != expected.end(); ++it)
            QVERIFY2(seen[it.key()] == it.value(), qPrintable(QString("%1: \"%2\", not \"%3\"")
                                                                 .arg(it.key(), seen[it.key()], it.value())));

        // Once the library behaves again, the program works again.
        fake::reset();
        fake::setPipeIdle(2ms);
        fake::answer("ls_enumdevices", 2);
        QTest::mouseClick(Form1->btn_enum, Qt::LeftButton);
        QCOMPARE(Status(), QString("OPEN DEVICE: OK"));
        QCOMPARE(Form1->btn_open->text(), QString("Close"));
        QVERIFY(Reader);
        QVERIFY(Reader->isRunning());
        faultCasesRun += faulty;
    }
};

QTEST_MAIN(TestFaults)
#include "test_faults.moc"
