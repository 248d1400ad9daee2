// zmp3 devices: the audio output devices, numbered as the "audio device" setting and --device count.

#include <cstdio>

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
    "Exit code 0, or 1 when there is no device.\n";

}  // namespace

int RunDevices(Args args) {
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(kDevicesHelp, stdout);
        return 0;
    }
    if (!args.empty()) {
        std::fputs(kDevicesHelp, stderr);
        return 2;
    }
    const unsigned count = zplatform::WaveOutGetNumDevs();
    if (count == 0) {
        std::fputs("zmp3 devices: no audio output device (is the audio server running?)\n", stderr);
        return 1;
    }
    for (unsigned i = 0; i < count; ++i) {
        zplatform::WaveOutCaps caps;
        const zplatform::WaveResult result = zplatform::WaveOutGetDevCaps(i, &caps);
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
