// The home-automation recipe (docs/home-automation.md) end to end: a real
// Mosquitto broker on a free local port, the watch's presses published with
// mosquitto_pub and read back by a subscriber, codes published on the send
// topic coming out of tavisend --stream through mosquitto_sub, all on the
// bench's stand-ins; and the recipe's two systemd units as systemd checks
// them. Skipped, with the reason, where the broker, its clients or
// systemd-analyze are not installed.

#include "ir_frame.h"
#include "transmission_decoder.h"
#include "run_program.h"
#include "scratch_files.h"
#include "standin_settings.h"
#include "transmission_text.h"
#include "waves.h"

#include "tavibench/wave_import.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <pwd.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The build passes this directory in as a macro; Units joins a unit's file name to it with a
// slash.
const std::string UNITS = TAVI_SYSTEMD_UNITS_DIR;
const char *const BROKER_PROGRAMS[] = {"mosquitto", "mosquitto_pub", "mosquitto_sub"};
// Only the 10 ms sleeps in logged() count against this, so it allows 1000 looks at the log; the
// time spent reading comes on top.
constexpr int BROKER_WAIT_MS = 10000;

// The program's path on PATH or in the system's sbin, or "" where there is none.
std::string find_program(const std::string &name) {
    // A std::string must not be built from a null pointer, which getenv returns when PATH is
    // unset.
    std::string path = getenv("PATH") != nullptr ? getenv("PATH") : "";
    // Debian installs mosquitto in /usr/sbin, which an ordinary user's PATH may leave out. Added
    // last, so that the PATH's own directories win.
    path += ":/usr/sbin:/sbin";
    std::istringstream dirs(path);
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string candidate = dir + "/" + name;
        // An empty field would turn into "/name" at the root. An unset PATH makes one:
        // ":/usr/sbin:/sbin" begins with an empty field.
        if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return "";
}

// A port on the loopback interface that nothing listens on now.
int free_port() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port asks the kernel to pick a free one, and getsockname below reads back which
    // it chose.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (s < 0 || bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        return -1;
    }
    // Closed before the port is handed out, since the broker has to bind the same port itself.
    close(s);
    return ntohs(address.sin_port);
}

// Single quotes around a word for the shell, as the recipe's units write it.
std::string quoted(const std::string &word) {
    std::string q = "'";
    for (const char c : word) {
        // A single quote cannot be escaped inside single quotes, so the word is closed, an escaped
        // quote added and the word reopened: it's becomes 'it'\''s'.
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

// Runs a separate broker for each test, on its own port and with its configuration and log among
// the scratch files. Tests follow its progress through the log with logged() and reach it through
// shell pipelines built from client().
class Broker : public ScratchFiles {
  protected:
    void SetUp() override {
        for (const char *name : BROKER_PROGRAMS) {
            if (find_program(name).empty()) {
                GTEST_SKIP() << name << " is not installed (Debian: mosquitto, mosquitto-clients; "
                             << "scripts/install-deps test)";
            }
        }
        ScratchFiles::SetUp();
        port = free_port();
        ASSERT_GT(port, 0);
        log = path("broker.log");
        // Mosquitto 2 turns away clients without credentials unless anonymous access is allowed.
        // Logging must include the debug messages, because the "Received SUBSCRIBE" lines that the
        // tests wait for are of that type.
        write("broker.conf", "listener " + std::to_string(port) +
                                 " 127.0.0.1\nallow_anonymous true\npersistence false\n"
                                 "log_dest file " +
                                 log + "\nlog_type all\n" +
                                 // Run as root, it would become its own user,
                                 // who may not write the log here.
                                 "user " + getpwuid(geteuid())->pw_name + "\n");
        broker = fork();
        ASSERT_GE(broker, 0);
        // The child leaves through execl or _exit, so it never returns into the test program or
        // runs its exit handlers. If the exec fails, the expected log line does not come and SetUp
        // fails after the wait.
        if (broker == 0) {
            const std::string program = find_program("mosquitto");
            const std::string conf = path("broker.conf");
            // What it says before its log is open, beside the log.
            const int said = open(path("broker.out").c_str(), O_WRONLY | O_CREAT, 0600);
            dup2(said, STDOUT_FILENO);
            dup2(said, STDERR_FILENO);
            execl(program.c_str(), program.c_str(), "-c", conf.c_str(), nullptr);
            _exit(127);
        }
        // Clients started before the broker listens would be refused, so no test body runs until
        // this line is in the log.
        ASSERT_TRUE(logged("Opening ipv4 listen socket on port " + std::to_string(port)))
            << read_file(log);
    }

    void TearDown() override {
        // The process id is still -1 when SetUp skipped or stopped before the fork, and kill(-1)
        // would signal every process this user may signal.
        if (broker > 0) {
            kill(broker, SIGTERM);
            int status = 0;
            // Reaps the broker, so it has ended before the base class tears down.
            waitpid(broker, &status, 0);
        }
        ScratchFiles::TearDown();
    }

    // Whether the broker's log says `what` within the wait.
    bool logged(const std::string &what, size_t times = 1) const {
        for (int waited = 0; waited < BROKER_WAIT_MS; waited += 10) {
            // The whole log is read afresh in each round, so the count starts again from zero.
            const std::string text = read_file(log);
            size_t found = 0;
            for (size_t at = text.find(what); at != std::string::npos;
                 at = text.find(what, at + 1)) {
                ++found;
            }
            if (found >= times) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // The start of a command line for one of the Mosquitto clients; callers append the topic and
    // options. The path is quoted because a shell reads the result.
    std::string client(const std::string &name) const {
        return quoted(find_program(name)) + " -h 127.0.0.1 -p " + std::to_string(port);
    }

    // A shell's pipeline, as the recipe's units run it; the stand-ins'
    // settings only where the command line gives them.
    ProgramRun pipeline(const std::string &command) const {
        ProgramOptions o;
        // Inherited settings would reach every program in the pipeline. An assignment written
        // before one program affects that program alone, so a preloaded library stays out of the
        // Mosquitto clients.
        o.unset.assign(std::begin(TAVISIM_SETTINGS), std::end(TAVISIM_SETTINGS));
        o.unset.insert(o.unset.end(), std::begin(WIRINGPI_SIM_SETTINGS),
                       std::end(WIRINGPI_SIM_SETTINGS));
        o.unset.emplace_back("LD_PRELOAD");
        // AddressSanitizer's runtime otherwise refuses to start when another library is preloaded
        // ahead of it.
        o.env = {"ASAN_OPTIONS=verify_asan_link_order=0"};
        o.refuse_realtime = true;
        // Longer than the 20 seconds the subscribers are given with -W, so a subscriber that hears
        // too little gives up first and its own status is seen.
        o.timeout_seconds = 30;
        // The shell reports the status of the pipeline's last program, so a failure further left
        // shows up only in the output.
        return run_program("/bin/sh", {"-c", command}, o);
    }

    Waveform sent(const std::string &code) {
        const ProgramRun r = pipeline(wiringpi() + " TAVI_SIM_TRACE=" + quoted(path("one.trace")) +
                                      " " + quoted(TAVISEND_PATH) + " 18 " + quoted(code));
        EXPECT_EQ(r.status, 0) << r.err;
        Waveform wave;
        std::string error;
        EXPECT_TRUE(parse_waveform(take("one.trace"), "trace", wave, error)) << error;
        return wave;
    }

    // With an empty setting there is no assignment at all, and the command runs with whatever
    // library the loader finds.
    static std::string wiringpi() {
        const std::string preload = TAVI_WIRINGPI_PRELOAD;
        return preload.empty() ? "" : "LD_PRELOAD=" + quoted(preload);
    }

    // The value is -1 until SetUp has found a port, which its assertion checks.
    int port = -1;
    pid_t broker = -1;
    std::string log;
};

const std::string RECEIVED_TOPIC = "tavi/ir/received";
const std::string SEND_TOPIC = "tavi/ir/send";

// Plays a known press, a repeat and an unknown code to tavirecv, and pipes its lines to the topic.
TEST_F(Broker, PressesAtTheReceiverArriveOnTheTopic) {
    const std::string remote =
        write("remote.ir", "Filetype: IR signals file\nVersion: 1\n#\nname: Power\ntype: parsed\n"
                           "protocol: NEC\naddress: 04 00 00 00\ncommand: 08 00 00 00\n");
    // The short sequence of 9000, 2250 and 560 microseconds is NEC's repeat code, 40 ms after the
    // press it repeats. The 300 ms spaces set the presses apart.
    const Waveform played = sequence({sent("nec 04 FB 08 F7"), space(40000),
                                      sequence({mark(9000), space(2250), mark(560)}), space(300000),
                                      sent("rc5 05 35"), space(300000)});
    const std::string wave = write("played", wave_to_trace(played));
    // The subscriber waits for the three messages to come.
    ProgramRun heard;
    // The pipeline blocks until the subscriber ends, so it needs its own thread. That thread
    // writes heard, which may be read only after the join.
    std::thread subscriber([&] {
        heard = pipeline(client("mosquitto_sub") + " -t " + RECEIVED_TOPIC + " -C 3 -W 20");
    });
    // The broker does not keep an unretained message for later subscribers, so publishing must
    // wait until the subscription has arrived.
    ASSERT_TRUE(logged("Received SUBSCRIBE")) << read_file(log);
    const std::string standin =
        "LD_PRELOAD=" + quoted(TAVISIM_SYSFS_PATH) +
        " TAVI_SIM_EXPORTED=18 TAVI_SIM_MAX_SAMPLES=200000 TAVI_SIM_WAVE=" + quoted(wave);
    // With -l, mosquitto_pub publishes each input line as one message and ends when tavirecv
    // closes the pipe.
    const ProgramRun watched =
        pipeline(standin + " " + quoted(TAVIRECV_PATH) + " --watch --names " + quoted(remote) +
                 " 18 | " + client("mosquitto_pub") + " -t " + RECEIVED_TOPIC + " -l");
    subscriber.join();
    EXPECT_EQ(watched.status, 0) << watched.err;
    EXPECT_EQ(heard.status, 0) << heard.err;
    // The NEC press matches the names file, where address 04 and command 08 stand for the bytes 04
    // FB 08 F7, the second of each pair being the complement. The RC5 code has no entry there and
    // comes out as a question mark and its code.
    EXPECT_EQ(lines_of(heard.out),
              (std::vector<std::string>{"Power", "Power # repeat 1", "? rc5 05 35 00"}));
}

TEST_F(Broker, CodesPublishedOnTheSendTopicComeOutOfTavisend) {
    const std::string marker = path("marker");
    const std::vector<std::string> messages = {
        "nec 04 FB 08 F7",
        "rc5 05 35",
        // Never a shell's: refused as transmission text, and nothing runs.
        "nec 04 FB 08 F7; touch " + marker,
        "$(touch " + marker + ")",
        "aeha 11 DA 27 00 C5 00 00 D7 gap 29600 aeha 11 DA 27 00 42",
    };
    const std::string trace = path("stream.trace");
    ProgramRun streamed;
    std::thread sender([&] {
        // After the fifth message mosquitto_sub exits, which ends tavisend's input and lets the
        // stream finish.
        streamed = pipeline(client("mosquitto_sub") + " -t " + SEND_TOPIC + " -C " +
                            std::to_string(messages.size()) + " -W 20 | " + wiringpi() +
                            " TAVI_SIM_TRACE=" + quoted(trace) + " " + quoted(TAVISEND_PATH) +
                            " --stream 18");
    });
    ASSERT_TRUE(logged("Received SUBSCRIBE")) << read_file(log);
    for (const std::string &m : messages) {
        // Quoting keeps this test's own shell from running the $(touch ...) text, so a marker file
        // could come only from the receiving side. One publisher ends before the next starts,
        // which keeps the messages in order.
        const ProgramRun r =
            pipeline(client("mosquitto_pub") + " -t " + SEND_TOPIC + " -m " + quoted(m));
        ASSERT_EQ(r.status, 0) << r.err;
    }
    sender.join();
    // The pin line comes first, then one line per message: the code where it was sent, 9 where it
    // was refused.
    EXPECT_EQ(lines_of(streamed.out),
              (std::vector<std::string>{"Pin = 12, Port(BCM) = 18 Port(wPi) = 1", "nec 04 FB 08 F7",
                                        "rc5 05 35", "9", "9",
                                        "aeha 11 DA 27 00 C5 00 00 D7 gap 29600 aeha 11 DA 27 00 "
                                        "42"}));
    EXPECT_EQ(streamed.status, 255);
    EXPECT_NE(streamed.err.find("Stream Error, 2 of 5 transmissions refused"), std::string::npos)
        << streamed.err;
    EXPECT_NE(access(marker.c_str(), F_OK), 0) << "a message ran a command";
    // What went out: the three presses, 250 ms of dark after each.
    const std::string text = read_file(trace);
    std::istringstream elements(text);
    std::string level;
    uint32_t us = 0;
    std::vector<uint32_t> press;
    std::vector<std::string> presses;
    auto decoded = std::make_unique<IrTransmission>();
    // Closes the press collected so far, decodes it and keeps its text. An empty press is passed
    // over, so a long space at the start or a second call at the end adds nothing.
    auto end_press = [&] {
        if (press.empty()) {
            return;
        }
        // A press starts with a mark, so an even count ends in a space. That is dropped to end on
        // a mark: mark, space, mark, space becomes three elements.
        if (press.size() % 2 == 0) {
            press.pop_back();
        }
        ASSERT_EQ(
            ir_decode_transmission(press.data(), static_cast<uint16_t>(press.size()), *decoded),
            IR_OK);
        char line[4096] = {};
        // The stream gets one byte less than the zeroed buffer, so the text stays terminated.
        // Closing it flushes the text into the buffer, which must happen before it is read.
        FILE *out = fmemopen(line, sizeof line - 1, "w");
        ir_write_transmission_line(*decoded, out);
        std::fclose(out);
        presses.emplace_back(line);
        press.clear();
    };
    while (elements >> level >> us) {
        // The threshold lies between the 29600 microsecond gap inside the aeha message and the 250
        // ms after a press, so both aeha frames stay in one press.
        if (level == "space" && us >= 200000) {
            end_press();
        } else if (level == "pulse" || !press.empty()) {
            press.push_back(us);
        }
    }
    end_press();
    // Three of the five messages were sent; the refused two must leave nothing in the trace.
    ASSERT_EQ(presses.size(), 3U) << text;
    EXPECT_EQ(presses[0], "nec 04 FB 08 F7");
    EXPECT_EQ(presses[1], "rc5 05 35 00");
    // The gap's length is measured from the trace, so the comparison stops in front of its number.
    EXPECT_EQ(presses[2].rfind("aeha 11 DA 27 00 C5 00 00 D7 gap ", 0), 0U) << presses[2];
}

// ---------------------------------------------------------------- the units

TEST(Units, AreWhatSystemdTakes) {
    const std::string verify = find_program("systemd-analyze");
    if (verify.empty()) {
        GTEST_SKIP() << "systemd-analyze is not installed (Debian: systemd)";
    }
    for (const char *unit : {"tavi-mqtt-watch.service", "tavi-mqtt-send.service"}) {
        SCOPED_TRACE(unit);
        ProgramOptions o;
        o.timeout_seconds = 30;
        // Without --man=no, verify would also check that the manual pages named in the units
        // exist.
        const ProgramRun r = run_program(verify, {"verify", "--man=no", UNITS + "/" + unit}, o);
        EXPECT_EQ(r.status, 0) << r.err;
        // Unknown keys are only warned about.
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, "");
    }
}

} // namespace
