#include "cli/verb_module.h"

#include <array>
#include <span>

#include "cli/options.h"
#include "cli/verbs.h"
#include "platform/settings.h"
#if Z_SHARED_SETTINGS
#include "cli/shared_settings.h"
#endif

namespace zmp3 {

int RunDevices(Args args);
int RunPlay(Args args);
int RunSplice(Args args);
int RunEdit(Args args);
int RunSplit(Args args);
int RunCue(Args args);
int RunLoudness(Args args);
int RunNormalize(Args args);
int RunReplayGain(Args args);
int RunSilence(Args args);

namespace {

struct ModuleVerb {
    std::string_view name;
    int (*run)(Args args);
};

constexpr std::array kModuleVerbs{
    ModuleVerb{"devices", RunDevices},       ModuleVerb{"play", RunPlay},
    ModuleVerb{"splice", RunSplice},         ModuleVerb{"edit", RunEdit},
    ModuleVerb{"split", RunSplit},           ModuleVerb{"cue", RunCue},
    ModuleVerb{"loudness", RunLoudness},     ModuleVerb{"normalize", RunNormalize},
    ModuleVerb{"replaygain", RunReplayGain}, ModuleVerb{"silence", RunSilence},
};

#if Z_SHARED_SETTINGS
// A verb asked only for its usage reads no settings and need not wait for their module.
bool AsksForHelp(const std::string_view* args, std::size_t count) {
    for (std::size_t i = 0; i < count && args[i] != "--"; ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            return true;
        }
    }
    return false;
}
#endif

}  // namespace

}  // namespace zmp3

extern "C" [[gnu::visibility("default")]] int zmp3_run_module_verb(std::string_view name,
                                                                   const std::string_view* args,
                                                                   std::size_t count) {
    using namespace zmp3;
    for (const ModuleVerb& verb : kModuleVerbs) {
        if (verb.name != name) {
            continue;
        }
#if Z_SHARED_SETTINGS
        // The editor's settings ("GrowFrames", "FadeOpts", "audio device" ...) under an overlay:
        // what a verb sets for itself (play --device) is never written back. Their module loads
        // while the verb starts; the thread is joined before this returns.
        SharedSettings shared(Z_SETTINGS_MODULE, Z_VERB_MODULE_FROM_PROGRAM);
        if (!AsksForHelp(args, count)) {
            shared.Prefetch();
        }
        zplatform::OverlaySettings settings(shared);
#else
        zplatform::MemorySettings settings;
#endif
        zplatform::InstallSettings(&settings);
        const int code = verb.run(Args(args, count));
        zplatform::InstallSettings(nullptr);
        return code;
    }
    return kExitUsage;
}
