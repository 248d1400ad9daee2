#include "app/early_scan.h"

#include <chrono>

#include "document/zorvel_mp3_doc.h"
#include "platform/ui_services.h"

namespace zapp {

namespace {
// How often the progress bar follows the worker while the shell waits for it.
constexpr std::chrono::milliseconds kProgressPoll{50};
}  // namespace

// What the worker's document tells its shell: the progress goes where the waiting thread reads it,
// and a message marks the result as one to open again in the user's sight.
class EarlyScan::Services final : public zplatform::UiServices {
  public:
    zplatform::MessageAnswer ShowMessage(const std::string&, const std::string&,
                                         zplatform::MessageButtons) override {
        spoke = true;
        return zplatform::MessageAnswer::Cancel;
    }
    void SetProgressRange(int low, int high) override {
        this->low = low;
        this->high = high;
    }
    void SetProgressPos(int pos) override { this->pos.store(pos, std::memory_order_relaxed); }

    std::atomic<bool> spoke{false};
    std::atomic<int> low{0};
    std::atomic<int> high{0};
    std::atomic<int> pos{0};
};

// The document is made here: its player starts a thread, and a thread started while the program
// loads a library waits for the loader, which the scan should not.
EarlyScan::EarlyScan(std::string path)
    : path_(std::move(path)),
      services_(std::make_unique<Services>()),
      document_(std::make_shared<zdocument::CZorvelMP3Doc>()),
      worker_([this] { Run(); }) {}

EarlyScan::~EarlyScan() {
    if (worker_.joinable()) {
        worker_.join();
    }
}

void EarlyScan::Run() {
    // The document is this thread's alone until it is done.
    std::shared_ptr<zdocument::CZorvelMP3Doc> document = std::move(document_);
    {
        const zplatform::ThreadUiServices own(*services_);
        if (document->OnOpenDocument(path_)) {
            document->Scan();
        }
    }
    const bool clean = !services_->spoke && !document->ScanFailed() && document->HasFrames();
    if (!clean) {
        document.reset();
    }
    std::lock_guard lock(mutex_);
    document_ = std::move(document);
    done_ = true;
    finished_.notify_all();
}

void EarlyScan::Wait() {
    std::unique_lock lock(mutex_);
    if (!done_) {
        zplatform::UiServices& ui = zplatform::CurrentUiServices();
        const zplatform::WaitCursor wait;
        int high = -1;
        const auto follow = [&] {
            // The worker sets the range when it has opened the file, which may be after this started.
            if (services_->high != high) {
                high = services_->high;
                ui.SetProgressRange(services_->low, high);
            }
            ui.SetProgressPos(services_->pos.load(std::memory_order_relaxed));
        };
        follow();
        ui.ShowProgress();
        while (!finished_.wait_for(lock, kProgressPoll, [this] { return done_; })) {
            // The shell may paint and handle events here while the worker goes on.
            lock.unlock();
            follow();
            lock.lock();
        }
        ui.HideProgress();
    }
    lock.unlock();
    // Whatever the worker did to the document is seen by this thread from here on.
    worker_.join();
}

std::shared_ptr<zdocument::CZorvelMP3Doc> EarlyScan::Take(const std::string& path) {
    if (taken_ || path != path_) {
        return nullptr;
    }
    taken_ = true;
    Wait();
    return std::move(document_);
}

}  // namespace zapp
