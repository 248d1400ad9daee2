// Save As in the editor, as a user runs it: the main window on the offscreen platform with the file
// open in a document window, the edits of `bench_edit_vs_editor.sh` applied, then File > Save As
// with the file dialog answered. Only the save is timed; bench_edit_vs_editor.sh puts it beside
// `zmp3 edit` doing the same edits and save.
//
// Usage: bench_editor_save [benchmark flags] INPUT OPERATION VALUE ...
// Operations: --cut A-B, --paste P, --fade-in A-B, --fade-out A-B (frame positions).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <string>
#include <vector>

#include "app/child_frame.h"
#include "app/command_ids.h"
#include "app/main_frame.h"
#include "app/zorvel_mp3_app.h"
#include "document/clip_block.h"
#include "document/zorvel_mp3_doc.h"
#include "view/zorvel_mp3_view.h"

namespace {

QString input;
std::vector<std::pair<std::string, std::string>> operations;

bool Range(const std::string& text, std::uint32_t& first, std::uint32_t& last) {
    return std::sscanf(text.c_str(), "%u-%u", &first, &last) == 2;
}

bool Apply(zdocument::CZorvelMP3Doc& doc) {
    for (const auto& [op, value] : operations) {
        std::uint32_t first = 0;
        std::uint32_t last = 0;
        if (op == "--paste") {
            if (!doc.PasteCommand(zdocument::ProcessClipStore().Current(), std::stoul(value))) {
                return false;
            }
            continue;
        }
        if (!Range(value, first, last)) {
            return false;
        }
        if (op == "--cut") {
            doc.CopyCommand(zdocument::ProcessClipStore(), first, last);
            doc.EraseRange(first, last);
        } else if (op == "--fade-in") {
            doc.FadeIn(first, last);
        } else if (op == "--fade-out") {
            doc.FadeOut(first, last);
        } else {
            return false;
        }
    }
    return true;
}

void BM_EditorSaveAs(benchmark::State& state) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("edited.mp3"));
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(target);
        auto app = std::make_unique<zapp::CZorvelMP3App>();
        if (!app->InitInstance({input})) {
            state.SkipWithError("the editor did not start");
            return;
        }
        zapp::CChildFrame* child = app->MainFrame()->ActiveChild();
        auto* view = child != nullptr ? dynamic_cast<zview::CZorvelMP3View*>(child->View()) : nullptr;
        if (view == nullptr || !Apply(view->GetDocument())) {
            state.SkipWithError("the file did not open or an operation failed");
            return;
        }
        app->Template().chooseFileToSave = [&](const QString&, const QString&) -> std::optional<QString> {
            return target;
        };
        QApplication::processEvents();
        state.ResumeTiming();
        app->MainFrame()->RouteCommand(zapp::cmd::kFileSaveAs);
        state.PauseTiming();
        if (!QFile::exists(target) || view->GetDocument().IsModified()) {
            state.SkipWithError("the save failed");
            return;
        }
        app->CloseAllDocuments();
        app.reset();
        zdocument::ProcessClipStore().FreeCurrent();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EditorSaveAs)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc < 2 || argc % 2 != 0) {
        std::fprintf(stderr, "usage: %s [benchmark flags] INPUT OPERATION VALUE ...\n", argv[0]);
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("ZORVEL_AUDIO", "virtual", 0);
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    input = QString::fromLocal8Bit(argv[1]);
    for (int i = 2; i + 1 < argc; i += 2) {
        operations.emplace_back(argv[i], argv[i + 1]);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
