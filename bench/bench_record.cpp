// linescope-record at the fastest line rate: what it costs beside the
// window's reader, and what publishing adds to it, with a subscriber that
// counts every gap.
//
// Every figure is measured in this one run, beside what it is compared to:
// the window streaming with its plain reader (no tool in use) in this
// process, then linescope-record as a child process recording raw lines,
// without and with publishing to one subscriber on 127.0.0.1.
#include "benchsupport.h"

#include <zmq.hpp>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;
using bench::Clock;
using bench::Seconds;

namespace {

struct Child {
    double cpuPercent = 0;
    int status = -1;
};

bool Succeeded(const Child &child)
{
    return WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0;
}

// User and system time of a running process, from /proc.
double CpuSecondsOf(pid_t pid)
{
    FILE *stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!stat)
        return 0;
    char text[1024] = {};
    const std::size_t read = std::fread(text, 1, sizeof text - 1, stat);
    std::fclose(stat);
    text[read] = 0;
    // Past the name in parentheses, utime and stime are fields 14 and 15.
    const char *at = std::strrchr(text, ')');
    unsigned long long utime = 0, stime = 0;
    if (!at || std::sscanf(at + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2)
        return 0;
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// Runs linescope-record with these arguments to its end; each line it
// prints goes to said. Its CPU share from a second after its start to half
// a second before its limit, as the window's is taken while it streams.
Child RunRecord(const std::vector<std::string> &arguments, std::chrono::seconds span,
                const std::function<void(const std::string &)> &said)
{
    int out[2];
    if (pipe(out) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        std::vector<char *> argv{const_cast<char *>(LINESCOPE_RECORD)};
        for (const std::string &argument : arguments)
            argv.push_back(const_cast<char *>(argument.c_str()));
        argv.push_back(nullptr);
        execv(LINESCOPE_RECORD, argv.data());
        _exit(127);
    }
    close(out[1]);
    double cpuPercent = 0;
    std::thread sampler([pid, span, &cpuPercent] {
        std::this_thread::sleep_for(1s);
        const double cpu = CpuSecondsOf(pid);
        const auto start = Clock::now();
        std::this_thread::sleep_for(span - 1500ms);
        cpuPercent = 100.0 * (CpuSecondsOf(pid) - cpu) / Seconds(Clock::now() - start).count();
    });
    FILE *lines = fdopen(out[0], "r");
    char line[512];
    while (lines && std::fgets(line, sizeof line, lines))
        said(line);
    if (lines)
        std::fclose(lines);
    sampler.join();
    Child child;
    waitpid(pid, &child.status, 0);
    child.cpuPercent = cpuPercent;
    return child;
}

// The window streaming 100 µs lines with no tool in use, for this long.
double WindowReaderCpuPercent(std::chrono::seconds span)
{
    bench::OneSimulatedCamera();
    bench::StreamFastestLines("bench_record");
    bench::RunEventLoopFor(1s);
    const bench::CpuShare cpu;
    bench::RunEventLoopFor(span);
    const double percent = cpu.Percent();
    Form1->CloseDevice();
    bench::DropWindows();
    return percent;
}

// Counts lines and gaps of every message until told to stop.
class Subscriber
{
public:
    void Start(const std::string &endpoint)
    {
        m_thread = std::thread([this, endpoint] {
            zmq::context_t context;
            zmq::socket_t socket(context, zmq::socket_type::sub);
            socket.set(zmq::sockopt::subscribe, "");
            socket.set(zmq::sockopt::rcvtimeo, 100);
            socket.connect(endpoint);
            zmq::message_t message;
            while (!m_stop.load()) {
                if (!socket.recv(message))
                    continue;
                const auto *at = static_cast<const uint8_t *>(message.data());
                uint64_t first = 0;
                uint32_t count = 0;
                std::memcpy(&first, at + 8, 8); // little-endian, as this machine
                std::memcpy(&count, at + 16, 4);
                if (m_messages > 0 && first != m_next)
                    ++m_gaps;
                m_next = first + count;
                m_lines += count;
                ++m_messages;
            }
        });
    }
    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    uint64_t lines() const { return m_lines; }
    uint64_t gaps() const { return m_gaps; }
    uint64_t messages() const { return m_messages; }

private:
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    uint64_t m_next = 0, m_lines = 0, m_gaps = 0, m_messages = 0;
};

// Each phase's CPU share, a mean over the rounds.
struct Shares {
    double window = 0, plain = 0, publishing = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    bench::UseOffscreenByDefault();
    const bool quick = bench::Quick(argc, argv);
    QApplication application(argc, argv);
    const bench::SettingsOfItsOwn settings;
    bench::Report report;
    const int rounds = quick ? 1 : 3;
    const auto span = quick ? 10s : 20s;
    const std::string seconds = std::to_string(span.count());
    char folder[] = "/tmp/bench_record.XXXXXX";
    if (!mkdtemp(folder))
        return 2;
    const std::string raw = std::string(folder) + "/lines.raw";
    setenv("VX7406SIM_SEED", "1", 1);

    std::printf("10 000 lines a second, %d rounds of three phases of %s s (%s)\n", rounds, seconds.c_str(),
                quick ? "quick" : "full");
    Shares mean;
    uint64_t messages = 0, lines = 0, gaps = 0;
    bool ran = true;
    // The three phases in turns, round after round, so that a change in the
    // machine's load over the minutes of the run falls on all three alike.
    for (int round = 0; round < rounds && ran; ++round) {
        mean.window += WindowReaderCpuPercent(span) / rounds;
        const Child plain =
            RunRecord({"--integration", "100", "--seconds", seconds, "--quiet", "--replace", raw}, span,
                      [](const std::string &) {});
        Subscriber subscriber;
        const Child publishing = RunRecord(
            {"--integration", "100", "--seconds", seconds, "--publish", "tcp://127.0.0.1:*", "--replace", raw}, span,
            [&](const std::string &line) {
                if (line.rfind("publishing on ", 0) == 0)
                    subscriber.Start(line.substr(14, line.size() - 15));
                else
                    std::printf("  linescope-record said: %s", line.c_str());
            });
        subscriber.Stop();
        mean.plain += plain.cpuPercent / rounds;
        mean.publishing += publishing.cpuPercent / rounds;
        messages += subscriber.messages();
        lines += subscriber.lines();
        gaps += subscriber.gaps();
        ran = Succeeded(plain) && Succeeded(publishing);
        if (!ran)
            std::fprintf(stderr, "bench_record: linescope-record failed (status %d, %d)\n", plain.status,
                         publishing.status);
    }
    unlink(raw.c_str());
    unlink((raw + ".txt").c_str());
    rmdir(folder);
    if (!ran)
        return 2;

    report.Figure("the window's plain reader, process CPU", mean.window, "%");
    report.AtMost("linescope-record, raw, process CPU", mean.plain, mean.window, "%");
    report.Figure("linescope-record, raw and publishing, process CPU", mean.publishing, "%");
    report.AtMost("publishing adds, CPU points", mean.publishing - mean.plain, 1.0, "%");
    report.Figure("messages received", double(messages), "");
    report.Figure("lines received", double(lines), "");
    report.AtMost("gaps seen by the subscriber", double(gaps), 0, "");
    return report.Missed() == 0 ? 0 : 1;
}
