#pragma once
// The file named first on the command line, opened and scanned on a thread of its own from the
// program's first moment, while Qt starts and the main window is built: the two overlap instead of
// following each other. The worker runs the document's open and scan alone and hands the document
// over once it has finished, so the document is only ever used by one thread at a time.
//
// Only a clean result is handed over: a file that did not open, whose scan stopped at a read error,
// that holds no frames or that made the document say anything is opened again the usual way, which
// tells the user what went wrong.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace zdocument {
class CZorvelMP3Doc;
}

namespace zapp {

class EarlyScan {
  public:
    // Starts opening and scanning `path`, which is to be given to Take exactly as here.
    explicit EarlyScan(std::string path);
    // Waits for the worker; a document nobody took goes with it.
    ~EarlyScan();
    EarlyScan(const EarlyScan&) = delete;
    EarlyScan& operator=(const EarlyScan&) = delete;

    // The document of `path`, opened and scanned, once the worker is done; until then the
    // installed shell's wait cursor and progress bar show how far the scan has come. Null for
    // another path, for a result that is not clean, and after the first call that matched.
    std::shared_ptr<zdocument::CZorvelMP3Doc> Take(const std::string& path);

    // The path the scan was started with.
    const std::string& Path() const { return path_; }

  private:
    class Services;

    void Run();
    void Wait();

    const std::string path_;
    std::unique_ptr<Services> services_;
    std::shared_ptr<zdocument::CZorvelMP3Doc> document_;
    bool taken_ = false;
    std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = false;
    std::thread worker_;
};

}  // namespace zapp
