// Writes a simulated Veltra-2 pass as a KISS log: telemetry every 10 s with a
// time frame before every tenth frame, values that move as a real spacecraft's
// do through sunlight and eclipse.
//
//   veltra-make-sample [--frames N] [--passes P] [--random] OUT.kss
//
// --passes P splits the frames into P passes a day apart, as an archive holds
// them; --random gives every field a random raw value, the dearest case for
// the CSV's number formatting.

#include "cli/command_line.h"
#include "decoder/time_frame.h"
#include "export/atomic_file.h"
#include "kiss_log_builder.h"
#include "raw_values.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <random>
#include <string>
#include <string_view>

namespace {

using veltra::tools::RawFields;

// Simulates a spacecraft's telemetry or draws it at random, and writes it as a KISS log. For each
// frame index, main gets raw values from Simulation::frame or randomFrame, appends them to a
// KissLogBuilder with time frames in between, and moves the builder's bytes to an AtomicFile in
// blocks before a final commit. Simulation sets engineering values, which Frame turns into raw
// ones through the field table. Both kinds of frame draw from the one generator in Simulation,
// whose seed is fixed, so a build repeats its log for the same options.
constexpr std::uint32_t kPassStart = 1773482400; // 2026-03-14 10:00:00 UTC
constexpr int kSecondsPerFrame = 10;
// 95 minutes are 5700 s, or 570 frames to an orbit.
constexpr double kOrbitSeconds = 95.0 * 60;
// From 0.55 to 0.92 the shadow lasts 0.37 of an orbit, about 35 minutes. The simulation starts at
// phase 0.2, so frame 200 is the first in shadow and frame 411 the first back in the sun; the
// default 120 frames stay sunlit throughout.
constexpr double kEclipseStart = 0.55; // orbit phase where the spacecraft enters the shadow
constexpr double kEclipseEnd = 0.92;

/// The field captioned @p caption; a caption that names no field does not compile.
consteval std::size_t field(std::string_view caption)
{
    return veltra::fieldIndex(caption);
}

// Per power channel, per side, per axis: the fields that a loop fills alike.
constexpr std::array kChannelOutCurrents{field("Ch. 1 Mod Out Curr"), field("Ch. 2 Mod Out Curr"),
                                         field("Ch. 3 Mod Out Curr"), field("Ch. 4 Mod Out Curr"),
                                         field("Ch. 5 Mod Out Curr"), field("Ch. 6 Mod Out Curr")};
// The position in each of the channel arrays is the channel number less one. One loop index runs
// through all four, so they must keep the same order and length.
constexpr std::array kChannelCurrents{field("Ch. 1A Curr"), field("Ch. 2A Curr"), field("Ch. 3A Curr"),
                                      field("Ch. 4A Curr"), field("Ch. 5A Curr"), field("Ch. 6A Curr")};
constexpr std::array kChannelTemperatures{field("Ch. 1 Module Temp"), field("Ch. 2 Module Temp"),
                                          field("Ch. 3 Module Temp"), field("Ch. 4 Module Temp"),
                                          field("Ch. 5 Module Temp"), field("Ch. 6 Module Temp")};
constexpr std::array kChannelVoltages{field("Ch. 1A Voltage"), field("Ch. 2A Voltage"), field("Ch. 3A Voltage"),
                                      field("Ch. 4A Voltage"), field("Ch. 5A Voltage"), field("Ch. 6A Voltage")};
// The position sets how far a sensor's swing is shifted against the tumble, so reordering the
// entries changes the simulated values.
constexpr std::array kSideTemperatures{field("-Z Temp 0"), field("-Z Temp 1"), field("+Z Temp 0"), field("+Z Temp 1"),
                                       field("-X Temp 0"), field("-X Temp 1"), field("+X Temp 0"), field("+X Temp 1"),
                                       field("-Y Temp 0"), field("-Y Temp 1"), field("+Y Temp 0"), field("+Y Temp 1")};
constexpr std::array kPhotodiodes{field("-Z Photodiode"), field("+Z Photodiode"), field("-X Photodiode"),
                                  field("+X Photodiode"), field("-Y Photodiode"), field("+Y Photodiode")};
constexpr std::array kMinusZMagnetometer{field("-Z Mag X"), field("-Z Mag Y"), field("-Z Mag Z")};
constexpr std::array kPlusXMagnetometer{field("+X Mag X"), field("+X Mag Y"), field("+X Mag Z")};
// The order is tied to the list of states in Simulation::frame, which is matched to it by
// position.
constexpr std::array kIoeRegisters{field("IOE1 IOE STATE"),   field("IOE1 IOE MODE"),   field("FCPU1 IOE STATE"),
                                   field("FCPU1 IOE MODE"),   field("ADCS1 IOE STATE"), field("ADCS1 IOE MODE"),
                                   field("EPS IOE STATE"),    field("EPS IOE MODE"),    field("MZINT1 IOE STATE"),
                                   field("MZINT1 IOE MODE")};
constexpr std::array kMd5Words{field("Exp md5sum p1"), field("Exp md5sum p2"), field("Exp md5sum p3"),
                               field("Exp md5sum p4")};

/// A frame's raw values, set from engineering values through the field table.
class Frame {
public:
    // Takes the value as a reader of the decoded log would see it and stores the raw number that
    // stands for it, so the simulation needs no scale factors of its own.
    void set(std::size_t index, double value) { m_raw[index] = veltra::tools::rawValueFor(index, value); }
    const RawFields& raw() const { return m_raw; }

private:
    // Starts as all zeros, so a field that the simulation does not set is written as raw 0.
    RawFields m_raw{};
};

struct Simulation {
    // Every draw advances this state, so adding, removing or moving one noise() call changes the
    // noise in everything drawn after it.
    std::mt19937 random{20260314};
    // The amplitude is a standard deviation and not a bound: about a third of the values of
    // noise(2) lie beyond 2 either way. The distribution is made anew on each call, so no spare
    // value is carried over and the result depends on the generator alone.
    double noise(double amplitude) { return std::normal_distribution<double>(0, amplitude)(random); }

    // The offset moves only the on-board clock. Orbit phase, tumble and counters follow the index,
    // so a later pass continues them as if no time had gone by between passes.
    RawFields frame(int index, double clockOffset = 0)
    {
        const double t = index * kSecondsPerFrame;
        // The phase runs from 0 up to 1 and starts over. Frame 120 is at 1200 s, which gives 1200
        // / 5700 + 0.2 = 0.41, still in sunlight.
        const double phase = std::fmod(t / kOrbitSeconds + 0.2, 1.0);
        const bool sunlit = phase < kEclipseStart || phase > kEclipseEnd;
        // One turn takes 300 s, so the values that depend on it repeat every 30 frames.
        const double spin = 2 * std::numbers::pi * t / 300.0; // slow tumble, 5 min
        // Outer panels warm in the sun and cool in the shadow; the interior follows slowly.
        const double outside = 15 + 25 * std::sin(2 * std::numbers::pi * (phase - 0.1));
        // The inside swings between 12 and 24 and peaks at phase 0.5. The outer panels swing
        // between -10 and 40 and peak earlier, at 0.35, which makes the interior lag.
        const double inside = 18 + 6 * std::sin(2 * std::numbers::pi * (phase - 0.25));
        // Positive in sunlight and negative in shadow; it is multiplied by 1000 where the field is
        // set, giving about 220 and -310.
        const double batteryAmps = sunlit ? 0.22 : -0.31;
        const double batteryVolts = 7.9 + 0.25 * std::sin(2 * std::numbers::pi * (phase - 0.4));
        const double counter = index; // counters wrap in their 16 bits on board, as here

        Frame f;
        f.set(field("RTC Unix Time"), kPassStart + clockOffset + t);
        f.set(field("NumResets"), 17);
        f.set(field("avgNumActiveTasks1"), 0.34 + noise(0.06));
        f.set(field("avgNumActiveTasks5"), 0.29 + noise(0.03));
        f.set(field("avgNumActiveTasks15"), 0.26 + noise(0.01));
        f.set(field("curNumRunnableTasks"), 1 + index % 3);
        f.set(field("totNumProcesses"), 42);
        // The remainder keeps the number within 16 bits. It first wraps at frame 21246, where 1800
        // + 63738 = 65538 becomes 2.
        f.set(field("lastProcessPID"), std::fmod(1800 + 3 * counter, 65536));
        f.set(field("totMem"), 62124);
        f.set(field("freeMem"), 30150 + noise(120));
        f.set(field("Lithium Op Count"), std::fmod(5120 + counter, 65536));
        f.set(field("Lithium MSP430 Temp"), inside + 4);
        f.set(field("Lithium RSSI"), 108 + noise(4));
        f.set(field("Lithium #RX"), 912345 + counter * 310);
        f.set(field("Lithium #TX"), 402117 + counter * 262);
        for (std::size_t ch = 0; ch < 6; ++ch) {
            // Index 4 is channel 5, which draws 51 where the others draw 45; sunlight adds 5 to
            // each.
            f.set(kChannelOutCurrents[ch], (ch == 4 ? 51 : 45) + noise(2) + (sunlit ? 5 : 0));
            // The channel number is added as an angle in radians, so the six currents rise and
            // fall one after another and not together.
            f.set(kChannelCurrents[ch], (sunlit ? 52 : 8) + 6 * std::sin(spin + static_cast<double>(ch)) + noise(1));
            f.set(kChannelTemperatures[ch], outside - 3 + static_cast<double>(ch) + noise(0.3));
            f.set(kChannelVoltages[ch], (sunlit ? 5.1 : 0.4) + noise(0.012));
        }
        f.set(field("Reg 5V input Curr"), 122 + noise(2));
        f.set(field("Reg 3.3V input Curr"), 84 + noise(2));
        f.set(field("BB_T_Output"), inside + 6 + noise(0.2));
        f.set(field("Bus VBatt Curr"), (sunlit ? 180 : 330) + noise(6));
        f.set(field("Bus 5V Curr"), 91 + noise(1.6));
        f.set(field("Bus 3.3V Voltage"), 3.302 + noise(0.003));
        f.set(field("Bus 3.3V Curr"), 76 + noise(1.6));
        f.set(field("Bus VBatt Voltage"), batteryVolts + noise(0.0044));
        f.set(field("Bus 5V Voltage"), 5.02 + noise(0.003));
        f.set(field("EPS 5v Curr"), 200);
        f.set(field("EPS 5V Voltage"), 5.01 + noise(0.003));
        f.set(field("EPS 3.3V Curr"), 100);
        f.set(field("BB_EPS_batt_I"), batteryAmps * 1000 + noise(8));
        f.set(field("EPS 3.3V Voltage"), 3.309 + noise(0.002));
        f.set(field("Battery Temp"), 15 - 4.6 * std::sin(2 * std::numbers::pi * (phase - 0.3)));
        // One state for each entry of kIoeRegisters, in that order. The loop runs to the size of
        // that array, so a register added there needs a state here, or the loop reads past the
        // end.
        const std::uint32_t states[] = {0x03, 0x01, 0x07, 0x02, 0x03, 0x01, 0x0F, 0x04, 0x01, 0x00};
        for (std::size_t i = 0; i < kIoeRegisters.size(); ++i)
            f.set(kIoeRegisters[i], states[i]);
        f.set(field("ACB Temp 0"), inside + 2 + noise(0.2));
        f.set(field("ACB Temp 1"), inside + 3 + noise(0.2));
        f.set(field("ACB VBATT Voltage"), batteryVolts + noise(0.0044));
        f.set(field("ACB VBATT Curr"), 118 + noise(2));
        f.set(field("ACB 5V Voltage"), 5.0 + noise(0.0026));
        f.set(field("ACB 5V Curr"), 64 + noise(1.5));
        f.set(field("ACB 3V3 Voltage"), 3000);
        f.set(field("ACB 3V3 Curr"), 29.5 + noise(0.8));
        f.set(field("FCPU Temp 0"), inside + 11 + noise(0.3));
        f.set(field("FCPU Temp 1"), inside + 12 + noise(0.3));
        f.set(field("LI 3V3 Voltage"), 3.298 + noise(0.002));
        f.set(field("FCPU 3V3 Curr"), 85 + noise(2.5));
        f.set(field("LI 3V3 Curr"), 21 + noise(1));
        f.set(field("FCPU 3V3 Voltage"), 3.301 + noise(0.002));
        f.set(field("LI VBATT Voltage"), batteryVolts + noise(0.0044));
        f.set(field("LI VBATT Curr"), 16 + noise(1));
        for (std::size_t axis = 0; axis < 3; ++axis) {
            // 2.1 radians is close to a third of a turn (2.094), which spreads the three axes
            // evenly. The second magnetometer uses the cosine and so runs a quarter turn ahead of
            // the first.
            const double angle = spin + 2.1 * static_cast<double>(axis);
            f.set(kMinusZMagnetometer[axis], 0.3 + 0.2 * std::sin(angle) + noise(0.005));
            f.set(kPlusXMagnetometer[axis], 0.28 + 0.2 * std::cos(angle) + noise(0.005));
        }
        for (std::size_t side = 0; side < kSideTemperatures.size(); ++side)
            f.set(kSideTemperatures[side], outside + 4 * std::sin(spin + static_cast<double>(side)) + noise(0.3));
        for (std::size_t diode = 0; diode < kPhotodiodes.size(); ++diode) {
            // Neighbouring diodes are 60 degrees apart. The sine is negative for half of each
            // turn, while a diode faces away from the sun, and is cut to 0 so that only noise
            // remains.
            const double facing = std::max(0.0, std::sin(spin + std::numbers::pi / 3 * static_cast<double>(diode)));
            f.set(kPhotodiodes[diode], sunlit ? 2900 * facing + noise(10) : noise(3));
        }
        const std::uint32_t md5[] = {0x9E107D9D, 0x372BB682, 0x6BD81D35, 0x42A419D6};
        // Paired with kMd5Words by position, so both lists need the same length. The words are the
        // same in every frame.
        for (std::size_t i = 0; i < kMd5Words.size(); ++i)
            f.set(kMd5Words[i], md5[i]);
        f.set(field("Exp status data"), 1);
        // Goes up by one every seven frames: frames 0 to 6 give 311, frame 7 gives 312.
        f.set(field("Cove Num Successes"), std::fmod(311 + std::floor(counter / 7), 65536));
        f.set(field("Cove Num Failures"), 2);
        return f.raw();
    }
};

} // namespace

// One draw per field, cut to the width that the field's reader takes, so each possible raw value
// of a field can occur. A reader without a case here would leave its field at 0.
RawFields randomFrame(std::mt19937& random)
{
    RawFields raw{};
    for (std::size_t i = 0; i < raw.size(); ++i) {
        switch (veltra::kFieldTable[i].reader) {
        case veltra::Reader::Byte: raw[i] = random() & 0xFFU; break;
        case veltra::Reader::UInt16: raw[i] = random() & 0xFFFFU; break;
        case veltra::Reader::UInt32: raw[i] = static_cast<std::uint32_t>(random()); break;
        }
    }
    return raw;
}

namespace {

veltra::cli::Help makeSampleHelp()
{
    return {"usage: veltra-make-sample [--frames N] [--passes P] [--random] OUT.kss\n",
            "Writes a simulated Veltra-2 pass as a KISS log.\n", "The rest and examples: man veltra-make-sample\n", 14};
}

} // namespace

int main(int argc, char* argv[])
{
    long long frames = 120;
    long long passes = 1;
    bool random = false;
    veltra::cli::CommandLine commandLine("veltra-make-sample", makeSampleHelp());
    commandLine.option("--frames", frames, "N", "telemetry frames (default 120), 10 s apart, a time frame before every tenth",
                       veltra::cli::wholeNumber(0, 1'000'000'000, "not a number of frames from 0 to 1000000000"));
    commandLine.option("--passes", passes, "P", "split them into P passes a day and three hours apart (default 1)",
                       veltra::cli::wholeNumber(1, 100'000, "not a number of passes from 1 to 100000"));
    commandLine.flag("--random", random, "a random raw value in every field");
    std::string out;
    commandLine.argument("OUT.kss", out);
    // A result here means that the run ends now, and answer() turns it into the exit code.
    // Otherwise the variables bound above hold the chosen values or their defaults.
    if (const auto exit = commandLine.parse(argc, argv)) {
        return veltra::cli::answer(*exit, "veltra-make-sample");
    }
    // An empty name is refused before any file is opened. Wrong usage exits with 2, while a file
    // that cannot be opened or committed exits with 1.
    if (out.empty()) {
        std::fputs(commandLine.refuse("no OUT.kss given").text.c_str(), stderr);
        return 2;
    }

    // The frames go out a block at a time, so that memory stays flat for any
    // number of them; the log is put in place once whole.
    veltra::AtomicFile file(out);
    if (!file.isOpen()) {
        std::fprintf(stderr, "veltra-make-sample: %s\n", file.error().c_str());
        return 1;
    }
    constexpr long long kBlock = 10000;
    Simulation simulation;
    veltra::tools::KissLogBuilder log;
    // Rounds up, so the last pass may be shorter: 120 frames in 7 passes give six of 18 and one of
    // 12. It can also leave fewer passes than asked for, as 5 frames in 4 passes give 2, 2 and 1.
    // With no frames it is 0, but then the loop that divides by it does not run.
    const long long perPass = (frames + passes - 1) / passes;
    for (long long i = 0; i < frames; ++i) {
        // Passes a day and a little more apart, as a station in one place hears them.
        const std::uint64_t passOffset = static_cast<std::uint64_t>(i / perPass) * (86400 + 3 * 3600);
        // The second condition gives each pass a time frame at its start even when its first index
        // is no multiple of ten, such as frame 18 with passes of 18.
        if (i % 10 == 0 || i % perPass == 0) {
            // Reception lags the on-board clock by the downlink's few hundred milliseconds.
            const std::uint64_t received =
                (kPassStart + passOffset + static_cast<std::uint64_t>(i) * kSecondsPerFrame) * 1000 + 412;
            // The value is in milliseconds, so the first stamp of the log reads 10:00:00.412 on
            // the start day.
            const std::string stamp = veltra::formatUtcMilliseconds(received);
            log.timeText(stamp);
        }
        // Only the chosen kind of frame is computed. The pass offset goes to the simulated clock
        // as well as to the stamp above, so the two stay 412 ms apart in every pass.
        log.telemetry(random ? randomFrame(simulation.random)
                             : simulation.frame(static_cast<int>(i), static_cast<double>(passOffset)));
        // The second condition writes out the last block, which is usually not full: 12000 frames
        // go out as 10000 and then 2000.
        if ((i + 1) % kBlock == 0 || i + 1 == frames) {
            file.stream().write(reinterpret_cast<const char*>(log.data().data()),
                                static_cast<std::streamsize>(log.data().size()));
            // Empties the builder. Without this the next block would write the earlier frames
            // again and memory would grow with the length of the log.
            log = {};
        }
    }
    // With no frames nothing has been written by now, and the commit is still made. An empty text
    // means success.
    if (const std::string error = file.commit(); !error.empty()) {
        std::fprintf(stderr, "veltra-make-sample: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
