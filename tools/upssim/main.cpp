// upssim: plays a UPS of a given model key on a pseudo-terminal.
//
//   upssim --model KEY --link PATH [--seed N]
//
// The pty's slave is linked at PATH. Every command received is printed as
// RX "<bytes>" and every reply as TX "<bytes>"; state changes are read as
// lines on stdin (see README.md). Ends on SIGTERM, SIGINT or "quit".
#include "battery.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Set only by the signal handler and read by the main loop; volatile sig_atomic_t is the type a
// handler may write.
volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }

enum class Family { Text, Vespera, SmartFrame, Backup2, SmartQuery };

// Keys are matched exactly and with case, so "Smart-UPS" and "SMART UPS" are separate families.
Family familyOf(const std::string& key)
{
    if (key == "VESPERA")
        return Family::Vespera;
    if (key == "Smart-UPS")
        return Family::SmartFrame;
    if (key == "BACKUP2")
        return Family::Backup2;
    if (key == "SMART UPS")
        return Family::SmartQuery;
    return Family::Text;  // "BACKUP", "ON LINE" and anything else
}

// Everything the replies report. stdin commands change it through Sim::control; when the battery
// model is on, applyBattery overwrites charge, battVolt and battLow.
struct State {
    std::string key;
    Family family = Family::Text;
    bool utilityFail = false;
    bool battLow = false;
    bool fault = false;
    bool selfTest = false;
    bool outputOff = false;
    bool silent = false;
    bool shutdownActive = false;
    bool beeper = false;
    // Affects only the next reply; reply() clears it.
    bool wrongNext = false;
    double in = 230.0;
    double out = 230.0;
    double load = 25.0;
    double freq = 50.0;
    double temp = 35.0;
    double battVolt = 27.4;
    double charge = 100.0;
    std::string identity = "LINE-SIM,OL-2000,REV-3";  // the "MD" reply
    // The battery model, when on, drives charge, battVolt and battLow.
    upssim::Battery battery;
    int cells = 12;    // behind battVolt
    double speed = 1;  // battery time runs this many times faster
};

// Makes bytes printable on one log line: CR and LF become \r and \n, quote and backslash get a
// backslash, and other control or non-ASCII bytes become \xNN (byte 1 becomes \x01).
std::string quoted(const std::string& bytes)
{
    std::string s = "\"";
    char buf[8];
    for (unsigned char c : bytes) {
        if (c == '\r')
            s += "\\r";
        else if (c == '\n')
            s += "\\n";
        else if (c == '"' || c == '\\')
            s += std::string("\\") + static_cast<char>(c);
        else if (c < 0x20 || c >= 0x7f) {
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            s += buf;
        } else
            s += static_cast<char>(c);
    }
    return s + "\"";
}

void say(const std::string& line)
{
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Rounds to the nearest integer and then limits it to a byte: 153.7 becomes 154, 300 becomes 255
// and -2 becomes 0.
unsigned char clampByte(double v) { return static_cast<unsigned char>(std::clamp(std::lround(v), 0L, 255L)); }

// f must use exactly one double conversion; output longer than 31 characters is cut off.
std::string fmt(const char* f, double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}

class Sim {
public:
    // The battery model starts at the configured charge, and time is counted from construction.
    // applyBattery then replaces battVolt and battLow at once when the model is on.
    Sim(State s, int master, unsigned seed) : st_(std::move(s)), master_(master), rng_(seed)
    {
        st_.battery.charge = st_.charge;
        last_ = std::chrono::steady_clock::now();
        applyBattery();
    }

    // Lets the battery's time pass; called between every two events.
    void tick()
    {
        const auto now = std::chrono::steady_clock::now();
        // Wall time is multiplied by speed: a 0.2 s poll at speed 60 advances the battery 12 s.
        const double s = std::chrono::duration<double>(now - last_).count() * st_.speed;
        last_ = now;
        if (!st_.battery.on())
            return;
        // The battery drains only while the utility has failed and the output is on.
        const bool onBattery = st_.utilityFail && !st_.outputOff;
        st_.battery.advance(s, st_.load, onBattery);
        applyBattery();
        // Setting outputOff makes onBattery false from the next tick, so EMPTY is printed once
        // each time the battery runs flat.
        if (onBattery && st_.battery.charge <= 0) {
            st_.outputOff = true;  // flat: the output drops
            say("EMPTY");
        }
    }

    // Bytes from the monitor.
    void received(const char* data, size_t n)
    {
        for (size_t i = 0; i < n; ++i) {
            const char c = data[i];
            // For the two smart families every byte is a command, a carriage return included.
            // Other families collect bytes until a carriage return; cmd leaves it out, and raw
            // keeps it for the log.
            if (st_.family == Family::SmartFrame || st_.family == Family::SmartQuery) {
                // These keys send their texts without a terminator: one
                // character is one command.
                command(std::string(1, c), std::string(1, c));
                continue;
            }
            pending_ += c;
            if (c == '\r') {
                const std::string raw = pending_;
                pending_.clear();
                command(raw.substr(0, raw.size() - 1), raw);
            }
        }
    }

    // A line from stdin; false when it is not understood.
    bool control(const std::string& line)
    {
        // Only the first two words are read here. Extra words are ignored, except for "identity",
        // which takes the rest of the line, and "set", which reads a third word.
        std::istringstream in(line);
        std::string a, b;
        in >> a >> b;
        if (a == "utility" && (b == "fail" || b == "ok" || b == "restore"))
            st_.utilityFail = b == "fail";
        else if (a == "battery" && (b == "low" || b == "normal"))
            st_.battLow = b == "low";
        else if (a == "fault" && (b == "on" || b == "off"))
            st_.fault = b == "on";
        else if (a == "selftest" && (b == "on" || b == "off"))
            st_.selfTest = b == "on";
        else if (a == "output" && (b == "on" || b == "off"))
            st_.outputOff = b == "off";
        else if (a == "silent" && (b == "on" || b == "off"))
            st_.silent = b == "on";
        else if (a == "shutdown" && (b == "on" || b == "off"))
            st_.shutdownActive = b == "on";
        else if (a == "beeper" && (b == "on" || b == "off"))
            st_.beeper = b == "on";
        else if (a == "identity" && !b.empty()) {
            // The rest of the line as it is: a test may give any text.
            st_.identity = line.substr(line.find_first_not_of(" \t", line.find(a) + a.size()));
            if (st_.identity.find('\r') != std::string::npos)
                return false;
        } else if (a == "wrong" && b.empty())
            st_.wrongNext = true;
        else if (a == "garbage") {
            // The default is 16 bytes and only 1 to 4096 is accepted. The bytes come from the
            // seeded generator, so the same --seed gives the same garbage.
            const int n = b.empty() ? 16 : std::atoi(b.c_str());
            if (n <= 0 || n > 4096)
                return false;
            std::string g;
            for (int i = 0; i < n; ++i)
                g += static_cast<char>(rng_() & 0xff);
            send(g);
        } else if (a == "alert" && (b == "!" || b == "$"))
            send(b);
        else if (a == "load") {
            char* end = nullptr;
            // The whole word must parse as a finite number from 0 to 150, so "25x" or an empty
            // word gets ERR.
            const double v = std::strtod(b.c_str(), &end);
            if (b.empty() || *end || !std::isfinite(v) || v < 0 || v > 150)
                return false;
            st_.load = v;
        } else if (a == "set") {
            double v = 0;
            if (!(in >> v) || !std::isfinite(v))
                return false;
            // The field is chosen by name; an unknown name gets ERR and nothing changes.
            double* field = b == "in"       ? &st_.in
                            : b == "out"    ? &st_.out
                            : b == "load"   ? &st_.load
                            : b == "freq"   ? &st_.freq
                            : b == "temp"   ? &st_.temp
                            : b == "batt"   ? &st_.battVolt
                            : b == "charge" ? &st_.charge
                                            : nullptr;
            if (!field)
                return false;
            *field = v;
            // Charge also reaches the battery model, clamped to 0 to 100. With the model on,
            // applyBattery then copies that back, so "set charge 150" reads as 100, and "set batt"
            // is overwritten at once.
            if (field == &st_.charge)
                st_.battery.charge = std::clamp(v, 0.0, 100.0);
            applyBattery();
        } else
            return false;
        return true;
    }

private:
    // Does nothing when the model is off, so values given with "set" stay. With the utility on and
    // 12 cells, battVolt becomes 2.27 × 12 = 27.24; battLow can be true only during a utility
    // failure.
    void applyBattery()
    {
        if (!st_.battery.on())
            return;
        st_.charge = st_.battery.charge;
        st_.battVolt = st_.battery.cellVolts(st_.load, st_.utilityFail) * st_.cells;
        st_.battLow = st_.utilityFail && st_.battery.low();
    }

    // TX is logged before the write, so the log shows bytes even when they are lost.
    void send(const std::string& bytes)
    {
        say("TX " + quoted(bytes));
        size_t off = 0;
        while (off < bytes.size()) {
            const ssize_t w = ::write(master_, bytes.data() + off, bytes.size() - off);
            // The master is non-blocking, so a full buffer (EAGAIN) also drops the rest of the
            // reply.
            if (w <= 0)
                return;  // nobody reads the line: the bytes are lost, as on a cable
            off += static_cast<size_t>(w);
        }
    }

    // A silent unit sends and logs nothing.
    void reply(std::string r)
    {
        if (st_.silent)
            return;
        if (st_.wrongNext) {
            st_.wrongNext = false;
            // One character short for the short texts, about half for long ones.
            r = r.size() > 12 ? r.substr(0, r.size() / 2) : r.substr(0, r.size() > 1 ? r.size() - 1 : 0);
            // For SmartQuery the cut "SM\r" becomes "S\r\n": the data loses a character, but the
            // reply still ends in CR LF.
            if (st_.family == Family::SmartQuery && r.size() >= 2 && r.substr(r.size() - 1) == "\r")
                r = r.substr(0, r.size() - 2) + "\r\n";
        }
        send(r);
    }

    // During a utility failure the input reads 0, but statusLine's second field still shows
    // st_.in.
    double inVolt() const { return st_.utilityFail ? 0.0 : st_.in; }
    double outVolt() const { return st_.outputOff ? 0.0 : st_.out; }

    // Eight bytes ending in 13. Bit 0x80 is utility failure, 0x40 battery low, 0x10 the fault flag
    // and 0x08 self-test; the 0xd0 mask used by the other families leaves out the self-test bit.
    std::string frame()
    {
        unsigned char f[8] = {};
        const unsigned char bits = (st_.utilityFail ? 0x80 : 0) | (st_.battLow ? 0x40 : 0) | (st_.fault ? 0x10 : 0) |
                                   (st_.selfTest ? 0x08 : 0);
        // This value is used only for SmartFrame. Full charge gives 27, and 50 % gives ceil(13.5)
        // = 14.
        const int charge = static_cast<int>(std::ceil(std::clamp(st_.charge, 0.0, 100.0) * 27 / 100));
        switch (st_.family) {
        case Family::Vespera:
            f[0] = bits;
            // 230 V × 147 / 220 = 153.7, which is sent as 154.
            f[1] = clampByte(inVolt() * 147 / 220);
            f[2] = clampByte(outVolt() * 147 / 220);
            f[3] = clampByte(st_.charge);
            f[4] = clampByte(st_.load);
            f[5] = clampByte(st_.battVolt * 99 / 28);
            f[6] = clampByte(st_.freq);
            break;
        case Family::SmartFrame:
            f[0] = 0;
            f[1] = bits & 0xd0;
            f[2] = clampByte(inVolt() * 169 / 200);
            f[3] = clampByte(outVolt() * 169 / 200);
            f[4] = clampByte(st_.load * 56 / 100);
            // With the utility on and full charge this is 165 + 27 = 192; on battery at 50 % it is
            // 153 + 14 = 167.
            f[5] = clampByte((st_.utilityFail ? 153 : 165) + charge);
            f[6] = clampByte(st_.freq * 130 / 50);
            break;
        default:  // BACKUP2
            f[0] = bits & 0xd0;
            f[1] = clampByte(inVolt() * 82 / 228);
            f[2] = clampByte(outVolt() * 205 / 237);
            f[3] = 0;
            f[4] = clampByte(st_.load * 96 / 100);
            // With the utility on and full charge this is 173 + 31 = 204; on battery at full
            // charge it is 157 + 22 = 179.
            f[5] = clampByte(st_.utilityFail ? 157 + std::ceil(std::clamp(st_.charge, 0.0, 100.0) * 22 / 100)
                                             : 173 + std::ceil(std::clamp(st_.charge, 0.0, 100.0) * 31 / 100));
            f[6] = clampByte(st_.freq * 105 / 50);
            break;
        }
        f[7] = 13;
        return std::string(reinterpret_cast<const char*>(f), 8);
    }

    // Fields are zero-padded by printf: 230 gives "230.0", a load of 25 gives "025" and 50 Hz
    // gives "50.0". The line is 47 bytes with its carriage return.
    std::string statusLine() const
    {
        const double bv = st_.battVolt;
        std::string s = "(" + fmt("%05.1f", inVolt()) + " " + fmt("%05.1f", st_.in) + " " + fmt("%05.1f", outVolt()) +
                        " " + fmt("%03.0f", st_.load) + " " + fmt("%04.1f", st_.freq) + " " +
                        (bv < 10 ? fmt("%4.2f", bv) : fmt("%04.1f", bv)) + " " + fmt("%04.1f", st_.temp) + " ";
        s += st_.utilityFail ? '1' : '0';
        s += st_.battLow ? '1' : '0';
        // The third flag is always '0', and the fifth is '1' only for the key "BACKUP".
        s += '0';
        s += st_.fault ? '1' : '0';
        s += st_.key == "BACKUP" ? '1' : '0';
        s += st_.selfTest ? '1' : '0';
        s += st_.shutdownActive ? '1' : '0';
        s += st_.beeper ? '1' : '0';
        return s + "\r";
    }

    // The first matching condition wins: the fault flag over battery low, over self-test, over
    // utility failure, over output off.
    std::string smartStatus() const
    {
        if (st_.fault)
            return "88";
        if (st_.battLow)
            return "50";
        if (st_.selfTest)
            return "11";
        if (st_.utilityFail)
            return "10";
        if (st_.outputOff)
            return "00";
        return "08";
    }

    // Every command is logged as RX before it is handled, including ones that get no reply.
    void command(const std::string& cmd, const std::string& raw)
    {
        say("RX " + quoted(raw));
        switch (st_.family) {
        case Family::Text:
            if (cmd == "Q1")
                reply(statusLine());
            else if (cmd == "Q")  // the beeper on or off, unanswered
                st_.beeper = !st_.beeper;
            else if (cmd == "I" && st_.key == "BACKUP")
                // "#", maker (15), model (10), revision (10), blank-separated.
                reply("#SIMULATED POWER STANDBY650 FW-1.0.2  \r");
            else if (cmd == "MD")
                reply(st_.identity + "\r");
            break;
        case Family::Vespera:
        case Family::Backup2:
            // Vespera is polled with "Y" and Backup2 with "V"; both answer "I" with their 26-byte
            // identity.
            if (cmd == (st_.family == Family::Vespera ? "Y" : "V"))
                reply(frame());
            else if (cmd == "I")
                // 26 bytes, the carriage return included: model (8),
                // maker (8), revision (10).
                reply(st_.family == Family::Vespera ? "SIMV1000SIMPOWERREV-1.23 \r" : "SIMB2600SIMPOWERREV-4.56 \r");
            break;
        case Family::SmartFrame:
            if (cmd == "Y")
                reply(frame());
            else if (cmd == "I")
                reply("SIMULATED-FRAME-UNIT\r");
            break;
        // Each known command gets one value ending in CR LF; any other byte gets no reply.
        case Family::SmartQuery: {
            std::string r;
            if (cmd == "Y")
                r = "SM";
            else if (cmd == "Q")
                r = smartStatus();
            else if (cmd == "L")
                r = fmt("%05.1f", inVolt());
            else if (cmd == "O")
                r = fmt("%05.1f", outVolt());
            else if (cmd == "P")
                r = fmt("%05.1f", st_.load);
            else if (cmd == "B")
                r = fmt("%05.2f", st_.battVolt);
            else if (cmd == "f")
                r = fmt("%05.1f", st_.charge);
            else if (cmd == "F")
                r = fmt("%05.2f", st_.freq);
            else if (cmd == "C")
                r = fmt("%05.1f", st_.temp);
            else if (cmd == "\x01")
                r = "SIM SMART 1500";
            else if (cmd == "c")
                r = "SIMPOWER";
            else if (cmd == "n")
                r = "SN0000012345";
            if (!r.empty())
                reply(r + "\r\n");
            break;
        }
        }
    }

    // pending_ keeps a text command that is still incomplete across reads of the master.
    State st_;
    std::chrono::steady_clock::time_point last_;
    int master_;
    std::mt19937 rng_;
    std::string pending_;
};

// Returns 2 so main can pass it straight on as the exit status.
int usage()
{
    std::fprintf(stderr, "usage: upssim --model KEY --link PATH [--seed N] [--battery SECONDS [--peukert K]"
                         " [--recharge SECONDS] [--cells N] [--speed F]]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    State st;
    int cells = 0;
    std::string link;
    unsigned seed = 1;
    bool haveModel = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Every option takes a value, so any last argument with nothing after it, known or not,
        // gets the usage message.
        if (i + 1 >= argc)
            return usage();
        if (a == "--model") {
            st.key = argv[++i];
            haveModel = true;
        } else if (a == "--link")
            link = argv[++i];
        else if (a == "--seed")
            seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        else if (a == "--battery" || a == "--peukert" || a == "--recharge" || a == "--cells" || a == "--speed") {
            char* end = nullptr;
            const double v = std::strtod(argv[++i], &end);
            // Numbers must parse whole and be above 0, so the battery model can be left off only
            // by leaving out --battery. --cells is cut to an integer, so 12.9 gives 12.
            if (*end || !std::isfinite(v) || v <= 0)
                return usage();
            if (a == "--battery")
                st.battery.fullLoadSeconds = v;
            else if (a == "--peukert")
                st.battery.peukert = v;
            else if (a == "--recharge")
                st.battery.rechargeSeconds = v;
            else if (a == "--cells")
                cells = static_cast<int>(v);
            else
                st.speed = v;
        } else
            return usage();
    }
    if (!haveModel || link.empty())
        return usage();
    st.family = familyOf(st.key);
    // The text family reports volts per cell. The default cell count is 1 for that family and 12
    // for the others, so with the model on, battVolt stays on the same scale.
    if (st.family == Family::Text)
        st.battVolt = 2.27;  // this family reports volts per cell
    st.cells = cells > 0 ? cells : st.family == Family::Text ? 1 : 12;

    // grantpt and unlockpt must succeed before the slave side can be opened.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        std::perror("upssim: pseudo-terminal");
        return 1;
    }
    const char* slaveName = ::ptsname(master);
    if (!slaveName) {
        std::perror("upssim: ptsname");
        return 1;
    }
    const std::string slave = slaveName;
    // Holding the slave open keeps the master readable while no monitor has
    // the line open; raw mode keeps carriage returns and turns echo off.
    const int slaveFd = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
    if (slaveFd < 0) {
        std::perror("upssim: slave");
        return 1;
    }
    // Raw mode is set on the slave before the monitor opens it. The master is made non-blocking so
    // a read or write never stalls the loop.
    termios tio{};
    if (::tcgetattr(slaveFd, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(slaveFd, TCSANOW, &tio);
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);

    struct stat lst { };
    // Only a symbolic link is replaced, so a stale link left by an earlier run is removed, while
    // any other kind of file at the path stops the run.
    if (::lstat(link.c_str(), &lst) == 0) {
        if (!S_ISLNK(lst.st_mode)) {
            std::fprintf(stderr, "upssim: %s exists and is not a symbolic link\n", link.c_str());
            return 1;
        }
        ::unlink(link.c_str());
    }
    if (::symlink(slave.c_str(), link.c_str()) != 0) {
        std::perror("upssim: symlink");
        return 1;
    }

    // No SA_RESTART is set, so a signal breaks poll with EINTR and the loop sees stopRequested.
    // SIGPIPE is ignored so a failed write returns an error and does not end the process.
    struct sigaction sa { };
    sa.sa_handler = onSignal;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGHUP, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    Sim sim(st, master, seed);
    say("READY " + slave + " " + st.key);

    bool stdinOpen = true;
    std::string stdinBuf;
    bool quit = false;
    // Every way out of this loop, a poll error included, reaches the unlink and closes below, and
    // the exit status is 0 in each case.
    while (!stopRequested && !quit) {
        // poll ignores an fd of -1, so after stdin ends only the master is watched. The 200 ms
        // timeout keeps tick running about five times a second even with no input.
        pollfd fds[2] = {{master, POLLIN, 0}, {stdinOpen ? 0 : -1, POLLIN, 0}};
        const int n = ::poll(fds, 2, 200);
        // tick runs before any input is handled, so replies reflect the battery time that has
        // passed.
        sim.tick();
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents & POLLIN) {
            char buf[512];
            const ssize_t r = ::read(master, buf, sizeof buf);
            if (r > 0)
                sim.received(buf, static_cast<size_t>(r));
        }
        // POLLHUP is included so a closed stdin is still read; that read returns 0 and marks stdin
        // closed.
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char buf[512];
            const ssize_t r = ::read(0, buf, sizeof buf);
            if (r <= 0) {
                stdinOpen = false;  // keep playing; only a signal or "quit" ends the run
            } else {
                stdinBuf.append(buf, static_cast<size_t>(r));
                size_t nl;
                // Lines end at LF and a partial line waits in stdinBuf for more input; a CR before
                // the LF is dropped.
                while ((nl = stdinBuf.find('\n')) != std::string::npos) {
                    std::string line = stdinBuf.substr(0, nl);
                    stdinBuf.erase(0, nl + 1);
                    if (!line.empty() && line.back() == '\r')
                        line.pop_back();
                    if (line.empty())
                        continue;
                    // "quit" also drops any lines still waiting after it in the buffer.
                    if (line == "quit") {
                        quit = true;
                        break;
                    }
                    // Each control line is answered on stdout with OK or ERR followed by the line
                    // itself.
                    say((sim.control(line) ? "OK " : "ERR ") + line);
                }
            }
        }
    }
    ::unlink(link.c_str());
    ::close(slaveFd);
    ::close(master);
    return 0;
}
