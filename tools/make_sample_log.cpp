// Writes a simulated Veltra-2 pass as a KISS log: telemetry every 10 s with a
// time frame before every tenth frame, values that move as a real spacecraft's
// do through sunlight and eclipse.
//
//   veltra-make-sample [--frames N] OUT.kss

#include "kiss_log_builder.h"
#include "decoder/time_frame.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <random>
#include <string>

namespace {

using veltra::tools::lm20Millivolts;
using veltra::tools::RawFields;

constexpr std::uint32_t kPassStart = 1773482400; // 2026-03-14 10:00:00 UTC
constexpr int kSecondsPerFrame = 10;
constexpr double kOrbitSeconds = 95.0 * 60;
constexpr double kEclipseStart = 0.55; // orbit phase where the spacecraft enters the shadow
constexpr double kEclipseEnd = 0.92;

std::uint32_t raw(double value) { return static_cast<std::uint32_t>(std::lround(std::max(0.0, value))); }

struct Simulation {
    std::mt19937 random{20260314};
    double noise(double amplitude) { return std::normal_distribution<double>(0, amplitude)(random); }

    RawFields frame(int index)
    {
        const double t = index * kSecondsPerFrame;
        const double phase = std::fmod(t / kOrbitSeconds + 0.2, 1.0);
        const bool sunlit = phase < kEclipseStart || phase > kEclipseEnd;
        const double spin = 2 * std::numbers::pi * t / 300.0; // slow tumble, 5 min
        // Outer panels warm in the sun and cool in the shadow; the interior follows slowly.
        const double outside = 15 + 25 * std::sin(2 * std::numbers::pi * (phase - 0.1));
        const double inside = 18 + 6 * std::sin(2 * std::numbers::pi * (phase - 0.25));
        const double batteryAmps = sunlit ? 0.22 : -0.31;
        const double batteryVolts = 7.9 + 0.25 * std::sin(2 * std::numbers::pi * (phase - 0.4));

        RawFields f{};
        f[0] = kPassStart + static_cast<std::uint32_t>(t);
        f[1] = 17;
        f[2] = raw(34 + noise(6));
        f[3] = raw(29 + noise(3));
        f[4] = raw(26 + noise(1));
        f[5] = 1 + static_cast<std::uint32_t>(index % 3);
        f[6] = 42;
        f[7] = 1800 + static_cast<std::uint32_t>(index) * 3;
        f[8] = 62124;
        f[9] = raw(30150 + noise(120));
        f[10] = 5120 + static_cast<std::uint32_t>(index);
        f[11] = raw(inside + 4);
        f[12] = raw(108 + noise(4));
        f[13] = 912345 + static_cast<std::uint32_t>(index) * 310;
        f[14] = 402117 + static_cast<std::uint32_t>(index) * 262;
        for (int ch = 0; ch < 6; ++ch) {
            const std::size_t base = 15 + 4 * static_cast<std::size_t>(ch);
            f[base] = raw((ch == 4 ? 70 : 45) + noise(2) + (sunlit ? 5 : 0));
            f[base + 1] = raw((sunlit ? 260.0 : 40.0) + 30 * std::sin(spin + ch) + noise(5));
            f[base + 2] = lm20Millivolts(outside - 3 + ch + noise(0.3));
            f[base + 3] = raw((sunlit ? 5.1 : 0.4) / 1.47 * 1000 + noise(8));
        }
        f[39] = raw(610 + noise(10));
        f[40] = raw(420 + noise(10));
        f[41] = lm20Millivolts(inside + 6 + noise(0.2));
        f[42] = raw((sunlit ? 180 : 330) + noise(6));
        f[43] = raw(455 + noise(8));
        f[44] = raw(3302 + noise(3));
        f[45] = raw(380 + noise(8));
        f[46] = raw(batteryVolts / 0.0022 + noise(2));
        f[47] = raw(5.02 / 0.00147 + noise(2));
        f[48] = 2;
        f[49] = raw(5.01 / 0.00147 + noise(2));
        f[50] = 1;
        f[51] = raw((batteryAmps * 1000 / 2000 + 1.5) * 1000 + noise(4));
        f[52] = raw(3309 + noise(2));
        f[53] = raw(1684 + 40 * std::sin(2 * std::numbers::pi * (phase - 0.3)));
        const std::uint32_t states[] = {0x03, 0x01, 0x07, 0x02, 0x03, 0x01, 0x0F, 0x04, 0x01, 0x00};
        for (std::size_t i = 0; i < 10; ++i)
            f[54 + i] = states[i];
        f[64] = lm20Millivolts(inside + 2 + noise(0.2));
        f[65] = lm20Millivolts(inside + 3 + noise(0.2));
        f[66] = raw(batteryVolts / 0.0022 + noise(2));
        f[67] = raw(1180 + noise(20));
        f[68] = raw(5.0 / 0.0013 + noise(2));
        f[69] = raw(640 + noise(15));
        f[70] = 3;
        f[71] = raw(295 + noise(8));
        f[72] = lm20Millivolts(inside + 11 + noise(0.3));
        f[73] = lm20Millivolts(inside + 12 + noise(0.3));
        f[74] = raw(3298 + noise(2));
        f[75] = raw(850 + noise(25));
        f[76] = raw(210 + noise(10));
        f[77] = raw(3301 + noise(2));
        f[78] = raw(batteryVolts / 0.0022 + noise(2));
        f[79] = raw(160 + noise(10));
        for (std::size_t axis = 0; axis < 3; ++axis) {
            const double gauss = 0.3 + 0.2 * std::sin(spin + 2.1 * static_cast<double>(axis));
            f[80 + axis] = raw(gauss * 219 + noise(1));
            f[101 + axis] = raw((0.28 + 0.2 * std::cos(spin + 2.1 * static_cast<double>(axis))) * 219 + noise(1));
        }
        for (std::size_t side = 0; side < 12; ++side)
            f[83 + side] = lm20Millivolts(outside + 4 * std::sin(spin + static_cast<double>(side)) + noise(0.3));
        for (std::size_t diode = 0; diode < 6; ++diode) {
            const double facing = std::max(0.0, std::sin(spin + std::numbers::pi / 3 * static_cast<double>(diode)));
            f[95 + diode] = sunlit ? raw(2900 * facing + noise(10)) : raw(noise(3));
        }
        f[104] = 0x9E107D9D;
        f[105] = 0x372BB682;
        f[106] = 0x6BD81D35;
        f[107] = 0x42A419D6;
        f[108] = 1;
        f[109] = 311 + static_cast<std::uint32_t>(index / 7);
        f[110] = 2;
        return f;
    }
};

} // namespace

int main(int argc, char* argv[])
{
    int frames = 120;
    std::string out;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--frames" && i + 1 < argc)
            frames = std::atoi(argv[++i]);
        else
            out = argument;
    }
    if (out.empty() || frames < 0) {
        std::fprintf(stderr, "usage: veltra-make-sample [--frames N] OUT.kss\n");
        return 2;
    }

    Simulation simulation;
    veltra::tools::KissLogBuilder log;
    for (int i = 0; i < frames; ++i) {
        if (i % 10 == 0) {
            // Reception lags the on-board clock by the downlink's few hundred milliseconds.
            const std::uint64_t received = (kPassStart + static_cast<std::uint64_t>(i) * kSecondsPerFrame) * 1000 + 412;
            const std::string stamp = veltra::formatUtcMilliseconds(received);
            log.timeText(stamp);
        }
        log.telemetry(simulation.frame(i));
    }
    if (!log.writeTo(out)) {
        std::perror(out.c_str());
        return 1;
    }
    return 0;
}
