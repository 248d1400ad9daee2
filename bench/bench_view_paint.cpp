// One full paint of a 1920-pixel-wide level view of a ten-hour document (1.4 million frames) into
// an image with 100 markers, at zoom levels from 2 pixels per frame to the whole file in one view.
// The goal is a paint within one 60 Hz frame (16 ms) at any zoom; a column of many frames shows the
// highest level among them.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <memory>

#include "document/zorvel_mp3_doc.h"
#include "streamfile/audio_source.h"
#include "view/zorvel_mp3_view.h"

namespace {

constexpr std::uint32_t kFrames = 1'400'000;
constexpr int kWidth = 1920;
constexpr int kHeight = 400;

void ScanLongDocument(zdocument::CZorvelMP3Doc& doc) {
    zstreamfile::CAudioSource* source = zstreamfile::CAudioSource::Create();
    source->SetLayerCode(1);
    source->SetVersionCode(1);
    double total = 0;
    for (std::uint32_t i = 0; i < kFrames; ++i) {
        total += 1152.0 / 44.1;
        const std::uint16_t level = static_cast<std::uint16_t>(120 + i % 110);
        source->AddLevel(std::uint64_t{i} * 418 * 8, level, 44100, 1, 128, 26,
                         static_cast<std::uint32_t>(total));
        doc.OnFrameScanned(source, i + 1, level, std::uint64_t{i} * 418 * 8, 44100, 1, 128, 26,
                           static_cast<std::uint32_t>(total));
    }
    doc.SetDocPath("long.mp3");
    doc.OnScanDone();
    // A hundred markers, as many as a container brings, spread over the file.
    zdocument::MarkerList markers(100);
    for (int i = 0; i < 100; ++i) {
        markers[i].position = static_cast<std::int32_t>(kFrames / 100 * i + 1000);
        markers[i].type = i == 0    ? zdocument::MarkerType::Begin
                          : i == 99 ? zdocument::MarkerType::End
                                    : zdocument::MarkerType::Plain;
        markers[i].SetName("marker");
    }
    doc.SetMarkers(std::move(markers));
}

struct LongView {
    zdocument::CZorvelMP3Doc doc;
    std::unique_ptr<zview::CZorvelMP3View> view;

    LongView() {
        view = std::make_unique<zview::CZorvelMP3View>(doc);
        view->resize(kWidth, kHeight);
        view->SetScanner([this] { ScanLongDocument(doc); });
        view->OnInitialUpdate();
    }
};

LongView& Shared() {
    static LongView* view = new LongView;
    return *view;
}

// Argument: zoom steps, positive in, negative out (-10 shows 1/1024 pixel per frame: the whole file).
void BM_PaintView(benchmark::State& state) {
    zview::CZorvelMP3View& view = *Shared().view;
    view.ZoomNormal();
    for (int i = 0; i < state.range(0); ++i) {
        view.ZoomIn();
    }
    for (int i = 0; i > state.range(0); --i) {
        view.ZoomOut();
    }
    view.SetSelection(kFrames / 3, kFrames / 2);
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&image);
        view.Render(painter, view.rect());
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["zoom"] = view.GetZoom();
    state.counters["frames_shown"] = view.GetVisibleCount();
}
BENCHMARK(BM_PaintView)->Arg(1)->Arg(0)->Arg(-3)->Arg(-7)->Arg(-10)->Unit(benchmark::kMillisecond);

// The first paint after a change of the document (an edit, a fade), when the peaks of the
// zoomed-out columns are gathered again from every frame.
void BM_PaintAfterChange(benchmark::State& state) {
    zview::CZorvelMP3View& view = *Shared().view;
    view.ZoomNormal();
    for (int i = 0; i > state.range(0); --i) {
        view.ZoomOut();
    }
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        view.OnUpdate();
        QPainter painter(&image);
        view.Render(painter, view.rect());
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["zoom"] = view.GetZoom();
}
BENCHMARK(BM_PaintAfterChange)->Arg(-3)->Arg(-10)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
