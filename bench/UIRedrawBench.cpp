// What a frame of the console's user interface costs: a full redraw of one
// window holding a few hundred image and text views (the size of the densest
// device page) on the headless backend, and the layout of one line of text as
// every label and field does it. Each is printed as milliseconds per frame
// (the time column) beside the 16.7 ms a 60 Hz display leaves for one.
//
// Usage: ui_redraw_bench [Google Benchmark flags]

#include "BenchFolder.h"
#include "Bitmap.h"
#include "DrawingContextMacCarbon.h"
#include "MacWindows.h"
#include "PngImageMacCarbon.h"
#include "ViewMacCarbon.h"
#include "ViewWindowMacCarbon.h"
#include "WindowSurface.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double kFrameBudgetMilliseconds = 1000.0 / 60.0;
constexpr int kColumns = 20;
constexpr int kRows = 15;
constexpr float kCell = 40;

const char kImageName[] = "benchcell";

UString Text(const char* text) { return UString(text, UString::kUTF8); }

class ImageView : public Velmo::View {
public:
    void DoDraw(Velmo::DrawingContext& dc) override
    {
        dc.DrawImage(Velmo::PngImage::GetPngImage(kImageName), Velmo::Point{0, 0});
    }
};

class TextView : public Velmo::View {
public:
    TextView() { SetupFont(Velmo::kFontRegularLocalizable, 12, Velmo::kRGBBlack); }
    void DoDraw(Velmo::DrawingContext& dc) override
    {
        dc.FillRect(GetLocalRect(), Velmo::RGBAColor{0.1f, 0.1f, 0.1f, 1});
        dc.DrawString(Text("Port 12"), GetLocalRect(), Velmo::kTextAlignCenter);
    }
};

class NoClient : public Velmo::Window::WindowEventClient {
public:
    virtual ~NoClient() = default;
    void WindowClosedNotification(Velmo::Window*) override {}
    void DoTextInput(const UString&, uint32_t, unsigned char) override {}
    void WindowActivationChanged(Velmo::Window*, bool) override {}
};

// Writes the cell image into a private resources folder for the run.
void PrepareResources(const BenchFolder& run)
{
    const std::filesystem::path folder = run.Sub("resources");
    plat::Bitmap bitmap(static_cast<int>(kCell), static_cast<int>(kCell));
    bitmap.Context().SetRGBFillColor(0.2f, 0.6f, 0.3f, 0.8f);
    bitmap.Context().FillRect(plat::Rect{2, 2, kCell - 4, kCell - 4});
    bitmap.WritePng((folder / (std::string(kImageName) + ".png")).string());
    setenv("TEMPOLARIS_RESOURCES", folder.c_str(), 1);
}

// The time column is the time per frame, in milliseconds; the budget stands
// beside it.
void ReportBudget(benchmark::State& state) { state.counters["budget_ms"] = kFrameBudgetMilliseconds; }

void BM_FullWindowRedraw(benchmark::State& state)
{
    NoClient client;
    std::unique_ptr<Velmo::Window> window(Velmo::Window::Create(client, Text("Bench"), kColumns * kCell,
                                                                kRows * kCell, 4));
    window->ShowHide(true);
    std::vector<std::unique_ptr<Velmo::View>> views;
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            std::unique_ptr<Velmo::View> view;
            if ((row + column) % 2 == 0)
                view = std::make_unique<ImageView>();
            else
                view = std::make_unique<TextView>();
            view->SetDimensions(kCell, kCell);
            view->PlaceInView(window->GetRootView(), column * kCell, row * kCell);
            view->ShowHide(true);
            views.push_back(std::move(view));
        }
    }
    const WindowRef platformWindow = FrontWindow();
    for (auto _ : state) {
        plat::InvalidateWindowContent(platformWindow);
        plat::FlushWindowUpdates(platformWindow);
    }
    state.SetLabel(std::to_string(views.size()) + " views");
    ReportBudget(state);
    views.clear();
}
BENCHMARK(BM_FullWindowRedraw)->Unit(benchmark::kMillisecond);

void BM_TextLayoutOfALine(benchmark::State& state)
{
    Velmo::DrawingContext dc;
    dc.SetupFont(Velmo::kFontRegularLocalizable, 12, Velmo::kRGBBlack);
    // Two texts in turn, so that every measurement lays the line out anew.
    const UString lines[] = {Text("Offset entire ADAT chain"), Text("Offset entire ADAT chain!")};
    size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(dc.StringWidth(lines[next]));
        next = 1 - next;
    }
    ReportBudget(state);
}
BENCHMARK(BM_TextLayoutOfALine)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The in-memory windows: the figures must not depend on a display.
    setenv("TEMPOLARIS_UI", "headless", 1);
    const BenchFolder folder("ui-redraw-bench");
    PrepareResources(folder);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
