#pragma once
// A level view on a document filled as a scan fills it, shown on the offscreen platform at a chosen
// level-area size.

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QTest>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "document/zorvel_mp3_doc.h"
#include "streamfile/audio_source.h"
#include "view/zorvel_mp3_view.h"

namespace zview::testing {

inline const QColor kBlack(0, 0, 0);
inline const QColor kTeal(0, 192, 192);
inline const QColor kCyan(0, 255, 255);
inline const QColor kSilver(192, 192, 192);
inline const QColor kRed(255, 0, 0);
inline const QColor kWhite(255, 255, 255);

// 26 ms per frame, as MPEG-1 Layer III at 44.1 kHz rounds it; times are exact multiples.
constexpr std::uint32_t kFrameMs = 26;

// What the scan of a file with these levels hands the document: one record and one entry per frame.
inline void ScanLevels(zdocument::CZorvelMP3Doc& doc, const std::vector<std::uint16_t>& levels,
                       std::uint16_t layerCode = 1) {
    zstreamfile::CAudioSource* source = zstreamfile::CAudioSource::Create();
    source->SetLayerCode(layerCode);
    source->SetVersionCode(1);
    for (std::uint32_t i = 0; i < levels.size(); ++i) {
        source->AddLevel(i * 3344ull, levels[i], 44100, 1, 128, kFrameMs, (i + 1) * kFrameMs);
        doc.OnFrameScanned(source, i + 1, levels[i], i * 3344ull, 44100, 1, 128, kFrameMs,
                           (i + 1) * kFrameMs);
    }
    doc.SetDocPath("levels.mp3");
    doc.OnScanDone();
    if (levels.empty()) {
        source->Release(0);  // no entry holds it: a scan closing now deletes it the same way
    }
}

inline std::vector<std::uint16_t> Levels(std::uint32_t count, std::uint16_t level = 175) {
    return std::vector<std::uint16_t>(count, level);
}

// Names a file under tests/fixtures/.
struct FixtureFile {
    explicit constexpr FixtureFile(const char* file) : name(file) {}
    const char* name;
};

// Owns the document and its view; the view's window is the level area plus the scale and scroll bar.
struct ViewUnderTest {
    ViewUnderTest(std::vector<std::uint16_t> levels, int levelWidth, int levelHeight,
                  std::uint16_t layerCode = 1) {
        view = std::make_unique<zview::CZorvelMP3View>(doc);
        view->resize(levelWidth + zview::CZorvelMP3View::kLevelLeft,
                     levelHeight + zview::CZorvelMP3View::kScrollHeight);
        view->show();
        view->SetScanner([this, levels, layerCode] { ScanLevels(doc, levels, layerCode); });
        view->OnInitialUpdate();
    }
    // A view of a fixture file, opened and scanned as the editor does it; it can play.
    ViewUnderTest(FixtureFile fixture, int levelWidth, int levelHeight) {
        opened = static_cast<bool>(doc.OnOpenDocument(std::string(Z_FIXTURE_DIR "/") + fixture.name));
        view = std::make_unique<zview::CZorvelMP3View>(doc);
        view->resize(levelWidth + zview::CZorvelMP3View::kLevelLeft,
                     levelHeight + zview::CZorvelMP3View::kScrollHeight);
        view->show();
        view->OnInitialUpdate();
    }
    ~ViewUnderTest() {
        if (view->IsPlayingOrPaused()) {
            view->StopPlayback();
        }
    }
    bool opened = false;

    QImage Grab() const { return view->grab().toImage(); }
    QColor Pixel(int x, int y) const { return Grab().pixelColor(x, y); }

    zdocument::CZorvelMP3Doc doc;
    std::unique_ptr<zview::CZorvelMP3View> view;
};

// At zoom 1 with the first frame leftmost, frame f has the column at x = 50 + f.
inline QPoint At(std::uint32_t f) {
    return QPoint(zview::CZorvelMP3View::kLevelLeft + static_cast<int>(f), 40);
}

// A left-button drag over the level area from frame `from` to frame `to`.
inline void Drag(zview::CZorvelMP3View& view, std::uint32_t from, std::uint32_t to) {
    QTest::mousePress(&view, Qt::LeftButton, {}, At(from));
    QTest::mouseMove(&view, At(to));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, At(to));
}

}  // namespace zview::testing
