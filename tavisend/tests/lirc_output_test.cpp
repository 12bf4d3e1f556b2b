// The built tavisend through a kernel IR driver's LIRC device, the
// preloaded stand-in's /dev/lirc0: transmissions in the fewest writes the
// kernel takes, the gaps between writes slept to the microsecond, the
// carrier and duty cycle of each write, the classic modes with their echo
// unchanged, the device of gpio-ir-tx found where it holds the port, and
// every refusal of the device with its message.

#include "expected_lines.h"
#include "run_program.h"
#include "scratch_files.h"
#include "standin_settings.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const std::string TAVISEND = TAVISEND_PATH;
const std::string WIRINGPI_PRELOAD = TAVI_WIRINGPI_PRELOAD;
const std::string LIRC = "--lirc";
const std::string DEVICE = "/dev/lirc0";
const std::string TRANSMITTER = "TAVI_SIM_LIRC=gpio-ir-tx";
const std::string PIN_LINE = "Pin = 11, Port(BCM) = 17 Port(wPi) = 0\n";

// The refusal of a device that answers no LIRC ioctl, up to the system's
// reason (ENOTTY from the kernel, ENOSYS from a user-mode emulator).
const std::string NOT_LIRC = "IO Error /dev/null: not a LIRC device: ";

class ThroughLirc : public ScratchFiles {
  protected:
    ProgramRun run(const std::vector<std::string> &args,
                   const std::vector<std::string> &settings) const {
        ProgramOptions o;
        o.argv0 = "tavisend";
        o.refuse_realtime = true;
        o.unset.assign(std::begin(TAVISIM_SETTINGS), std::end(TAVISIM_SETTINGS));
        o.unset.insert(o.unset.end(), std::begin(WIRINGPI_SIM_SETTINGS),
                       std::end(WIRINGPI_SIM_SETTINGS));
        o.env = settings;
        std::string preload = TAVISIM_SYSFS_PATH;
        if (!WIRINGPI_PRELOAD.empty()) {
            preload += ":" + WIRINGPI_PRELOAD;
        }
        add_env_defaults(o, {"LD_PRELOAD=" + preload, "ASAN_OPTIONS=verify_asan_link_order=0",
                             "TAVI_SIM_LOG=" + path("log"), "TAVI_SIM_LIRC_TRACE=" + path("sent"),
                             "TAVI_SIM_CALLS=" + path("calls"), "TAVI_SIM_TRACE=" + path("lit")});
        return run_program(TAVISEND, args, o);
    }

    std::string log() const { return take("log"); }
    // What went out, as the stand-in wrote it: "# carrier"/"# duty" lines
    // before each write, its marks and spaces, the time between writes.
    std::string sent() const { return take("sent"); }
    bool wiringpi_called() const { return access(path("calls").c_str(), F_OK) == 0; }
};

// The stand-in's lines for one write: its carrier and duty cycle, then its
// marks and spaces.
std::string write_lines(unsigned carrier, unsigned duty, const std::vector<unsigned> &durations) {
    std::string text =
        "# carrier " + std::to_string(carrier) + "\n# duty " + std::to_string(duty) + "\n";
    for (size_t i = 0; i < durations.size(); ++i) {
        text += (i % 2 == 0 ? "pulse " : "space ") + std::to_string(durations[i]) + "\n";
    }
    return text;
}

std::vector<unsigned> pairs_then_mark(unsigned pairs, unsigned us) {
    return std::vector<unsigned>(2 * pairs + 1, us);
}

std::string raw_args(const std::vector<unsigned> &durations) {
    std::string text = "raw";
    for (size_t i = 0; i < durations.size(); ++i) {
        text += (i % 2 == 0 ? " +" : " -") + std::to_string(durations[i]);
    }
    return text;
}

std::vector<std::string> words(const std::string &text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) {
        out.push_back(w);
    }
    return out;
}

// Frames of one carrier and duty cycle join into one write, their gaps as
// spaces, while it holds at most 1024 marks and spaces and one second; a
// frame that does not fit starts the next write after its gap, slept.
TEST_F(ThroughLirc, SendsATransmissionInTheFewestWritesWithTheGapsSlept) {
    const std::vector<unsigned> small = {500, 500, 500};
    const std::vector<unsigned> half = pairs_then_mark(300, 400); // 601 values, 240400 us
    const std::vector<unsigned> long_frame = {400000, 100000, 400000};
    const std::vector<unsigned> fills_half = pairs_then_mark(255, 100); // 511 values
    const std::vector<unsigned> past_half = pairs_then_mark(256, 100);  // 513 values
    const struct {
        const char *name;
        std::string args;
        std::string sent;
    } cases[] = {
        {"one carrier, one write", raw_args(small) + " gap 20000 " + raw_args(small),
         write_lines(38000, 50, {500, 500, 500, 20000, 500, 500, 500})},
        {"a carrier and a duty cycle each",
         raw_args(small) + " gap 30000 carrier 40000 duty 33 " + raw_args(small),
         write_lines(38000, 50, small) + "space 30000\n" + write_lines(40000, 33, small)},
        {"more marks and spaces than one write holds",
         raw_args(half) + " gap 10000 " + raw_args(half),
         write_lines(38000, 50, half) + "space 10000\n" + write_lines(38000, 50, half)},
        {"1023 marks and spaces in all", raw_args(fills_half) + " gap 9000 " + raw_args(fills_half),
         [&] {
             std::vector<unsigned> joined = fills_half;
             joined.push_back(9000);
             joined.insert(joined.end(), fills_half.begin(), fills_half.end());
             return write_lines(38000, 50, joined);
         }()},
        {"1025 marks and spaces in all", raw_args(fills_half) + " gap 9000 " + raw_args(past_half),
         write_lines(38000, 50, fills_half) + "space 9000\n" + write_lines(38000, 50, past_half)},
        {"longer than one write lasts", raw_args(long_frame) + " gap 7000 " + raw_args(long_frame),
         write_lines(38000, 50, long_frame) + "space 7000\n" + write_lines(38000, 50, long_frame)},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {LIRC, DEVICE, "17"};
        const std::vector<std::string> text = words(c.args);
        args.insert(args.end(), text.begin(), text.end());
        const ProgramRun r = run(args, {TRANSMITTER});
        EXPECT_EQ(r.err, "") << c.name;
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(r.out.substr(0, PIN_LINE.size()), PIN_LINE) << c.name;
        EXPECT_EQ(sent(), c.sent) << c.name;
        EXPECT_FALSE(wiringpi_called()) << c.name << ": the kernel makes the carrier";
    }
}

// A protocol's frames go out at its carrier, the whole press in one write:
// the repeat rule's gaps are timed by the driver.
TEST_F(ThroughLirc, SendsAProtocolFrameByItsRepeatRule) {
    const ProgramRun r = run({LIRC, DEVICE, "17", "sirc12", "15", "01"}, {TRANSMITTER});
    EXPECT_EQ(r.status, 0);
    const std::string text = sent();
    EXPECT_EQ(text.substr(0, text.find("pulse")), "# carrier 40000\n# duty 50\n");
    EXPECT_EQ(log(), "lirc open /dev/lirc0 write\nlirc write 77 values 109200 us\nsamples 0\n")
        << "three frames of 25 marks and spaces, 45 ms from start to start, in one write";
}

// The classic command line through the device: the same echo as on
// wiringPi, and what goes out is what the software carrier lights, element
// by element (each its cycles times 26 us), at 38462 Hz.
TEST_F(ThroughLirc, SendsTheClassicModesWithTheirEchoUnchanged) {
    const struct {
        std::vector<std::string> code;
    } cases[] = {
        {{"0", "12", "34", "04", "80"}},
        {{"1", "04", "FB", "08", "F7"}},
        {{"2", "15", "01"}},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"17"};
        args.insert(args.end(), c.code.begin(), c.code.end());
        const ProgramRun wiring_pi = run(args, {});
        std::string lit = take("lit");
        // The software carrier's trailing dark (SIRC's fill) is no mark.
        if (const size_t last = lit.rfind("space ");
            last != std::string::npos && lit.find("pulse", last) == std::string::npos) {
            lit.erase(last);
        }
        args.insert(args.begin(), {LIRC, DEVICE});
        const ProgramRun lirc = run(args, {TRANSMITTER});
        EXPECT_EQ(lirc.out, wiring_pi.out) << c.code[0];
        EXPECT_EQ(lirc.status, 0) << c.code[0];
        EXPECT_EQ(sent(), "# carrier 38462\n# duty 50\n" + lit) << c.code[0];
    }
}

// Without the option the transmitter takes the device of the gpio-ir-tx
// whose node holds the port; pwm-ir-tx names no pin and is taken only when
// named, and a driver on another pin leaves the port to wiringPi.
TEST_F(ThroughLirc, TakesTheDeviceOfGpioIrTxWhereItHoldsThePort) {
    const struct {
        const char *name;
        std::vector<std::string> settings;
        bool through_lirc;
    } cases[] = {
        {"gpio-ir-tx on the port", {TRANSMITTER, "TAVI_SIM_LIRC_PIN=17"}, true},
        {"gpio-ir-tx on another pin", {TRANSMITTER, "TAVI_SIM_LIRC_PIN=18"}, false},
        {"pwm-ir-tx", {"TAVI_SIM_LIRC=pwm-ir-tx", "TAVI_SIM_LIRC_PIN=17"}, false},
        {"gpio-ir, a receiver", {"TAVI_SIM_LIRC=gpio-ir", "TAVI_SIM_LIRC_PIN=17"}, false},
    };
    for (const auto &c : cases) {
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"17", "1", "04", "FB", "08", "F7"},
              std::vector<std::string>{"17", "nec", "04", "FB", "08", "F7"}}) {
            const ProgramRun r = run(args, c.settings);
            EXPECT_EQ(r.status, 0) << c.name << " " << args[1];
            EXPECT_EQ(sent().empty(), !c.through_lirc) << c.name << " " << args[1];
            EXPECT_EQ(wiringpi_called(), !c.through_lirc) << c.name << " " << args[1];
            (void)unlink(path("calls").c_str());
        }
    }
}

TEST_F(ThroughLirc, RefusesWhatTheDeviceCannotSendWithAMessage) {
    const std::string nec = "nec 04 FB 08 F7";
    const std::string echo = PIN_LINE + "nec 04 FB 08 F7\n";
    const std::string two_writes = "raw +500 -500 +500 gap 600000 raw +400000 -100 +100";
    const std::string two_writes_echo =
        PIN_LINE +
        "carrier 38000\nduty 50\nraw +500 -500 +500\ngap 600000\nraw +400000 -100 +100\n";
    const std::string too_many = raw_args(pairs_then_mark(512, 300));
    const struct {
        const char *name;
        std::vector<std::string> settings;
        std::string device;
        std::string text;
        std::string out;
        std::string err;
    } cases[] = {
        {"no such device",
         {TRANSMITTER},
         "/dev/lirc1",
         nec,
         echo,
         "IO Error /dev/lirc1: No such file or directory\n"},
        {"no LIRC device at all",
         {},
         DEVICE,
         nec,
         echo,
         "IO Error /dev/lirc0: No such file or directory\n"},
        {"not a LIRC device", {TRANSMITTER}, "/dev/null", nec, echo, NOT_LIRC},
        {"a receiver",
         {"TAVI_SIM_LIRC=gpio-ir"},
         DEVICE,
         nec,
         echo,
         "IO Error /dev/lirc0: the device sends no pulses and spaces\n"},
        {"the driver gone after the first write",
         {TRANSMITTER, "TAVI_SIM_LIRC_GONE_AFTER=1"},
         DEVICE,
         two_writes,
         two_writes_echo,
         "IO Error /dev/lirc0: write of 3 marks and spaces: No such device\n"},
        {"a frame of more marks and spaces than one write takes",
         {TRANSMITTER},
         DEVICE,
         too_many,
         PIN_LINE + "carrier 38000\nduty 50\n" + too_many + "\n",
         "Transmission Error, frame 1: 1025 marks and spaces of 307500 us, more than one write "
         "to /dev/lirc0 takes (1024, 1000000 us)\n"},
        {"a frame longer than one write lasts",
         {TRANSMITTER},
         DEVICE,
         "raw +600000 -399900 +101",
         PIN_LINE + "carrier 38000\nduty 50\nraw +600000 -399900 +101\n",
         "Transmission Error, frame 1: 3 marks and spaces of 1000001 us, more than one write to "
         "/dev/lirc0 takes (1024, 1000000 us)\n"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {LIRC, c.device, "17"};
        const std::vector<std::string> text = words(c.text);
        args.insert(args.end(), text.begin(), text.end());
        const ProgramRun r = run(args, c.settings);
        EXPECT_EQ(r.out, c.out + "9\n") << c.name;
        EXPECT_TRUE(says(r.err, c.err)) << c.name << ": " << r.err;
        EXPECT_EQ(r.status, 255) << c.name;
        EXPECT_FALSE(wiringpi_called()) << c.name;
        const bool first_write_went = c.settings.size() > 1;
        EXPECT_EQ(sent().empty(), !first_write_went) << c.name << ": nothing sent of a refusal";
    }
}

} // namespace
