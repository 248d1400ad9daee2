// zmp3 devices: the audio output devices, numbered as the "audio device" setting and --device count.

#include <cstdio>

#include "cli/options.h"
#include "cli/verbs.h"
#include "platform/wave_out.h"

namespace zmp3 {

namespace {

constexpr const char* kDevicesHelp =
    "usage: zmp3 devices\n"
    "Lists the audio output devices, one tab-separated line each:\n"
    "  index      the number for 'zmp3 play --device' and the \"audio device\" setting\n"
    "  channels   2 for a stereo device, 1 for a mono one (never chosen for playing)\n"
    "  default    'default' for the audio server's default device, else '-'\n"
    "  name       the device's product name\n"
    "A device whose capabilities cannot be read shows its error instead. The environment variable\n"
    "ZORVEL_AUDIO=virtual lists the test device instead of the audio server's.\n"
    "Exit code 1 also when there is no device.\n";

}  // namespace

// Asks for the devices by index from 0 to count - 1, so the first column is the very number each
// was queried with. A stereo default device at index 0 prints 0, 2, default and its name,
// separated by tabs.
int RunDevices(Args args) {
    constexpr std::string_view kVerb = "devices";
    CommandLine line;
    // The empty option list leaves only --help and --version; any other option ends in a usage
    // error.
    if (const auto done = ParseCommandLine(kVerb, kDevicesHelp, {}, args, line)) {
        return *done;
    }
    if (!line.operands.empty()) {
        return UsageError(kVerb, "unexpected operand '" + line.operands[0] + "'");
    }
    const unsigned count = zplatform::WaveOutGetNumDevs();
    // Having no device counts as failed work, so a script can tell it from an empty but successful
    // list.
    if (count == 0) {
        Report(kVerb, "no audio output device (is the audio server running?)");
        return kExitFailed;
    }
    for (unsigned i = 0; i < count; ++i) {
        zplatform::WaveOutCaps caps;
        const zplatform::WaveResult result = zplatform::WaveOutGetDevCaps(i, &caps);
        // One unreadable device does not end the listing. Its line keeps the four columns, with
        // the error in the place of the name, and the exit code stays 0.
        if (result != zplatform::WaveResult::Ok) {
            std::printf("%u\t-\t-\t(%s)\n", i, zplatform::WaveOutGetErrorText(result).c_str());
            continue;
        }
        std::printf("%u\t%u\t%s\t%s\n", i, static_cast<unsigned>(caps.channels),
                    caps.isDefault ? "default" : "-", caps.productName.c_str());
    }
    return 0;
}

}  // namespace zmp3
