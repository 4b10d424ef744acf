// One mouse move over every screen of the program: 10 screens against 100,
// each active with a cursor, 40 windows and 8 buttons, the mouse crossing
// elements so that hover changes and quad rebuilds happen on the way.
#include "PGlobals.h"
#include "PInterface.h"
#include "PLauncherContext.h"
#include "PProcessState.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

std::string Screen()
{
    std::string text = "main_menu\nmenu.tga,256,256\nx,off\nwindow\ncursor 0,0,32,32,0,0,8,8\n";
    for (int i = 0; i < 40; ++i)
        text += "window\nw" + std::to_string(i) + " " + std::to_string((i % 8) * 80) + "," +
                std::to_string((i / 8) * 60) + ",60,40,0,0,8,8\n";
    for (int i = 0; i < 8; ++i) {
        const std::string place = std::to_string(i * 80) + ",400";
        text += "button\nb" + std::to_string(i) + " " + place + ",60,40,0,0,8,8\no " + place +
                ",60,40,8,0,8,8\nd " + place + ",60,40,16,0,8,8\n";
    }
    return text;
}

void BM_InterfaceMouseMove(benchmark::State& state)
{
    ProcessState process;
    LauncherContext& context = process.Context();
    ProvideCore(process, process.Context());
    const std::string text = Screen();
    std::vector<std::unique_ptr<CPInterface>> screens;
    for (int64_t i = 0; i < state.range(0); ++i) {
        screens.push_back(std::make_unique<CPInterface>(context, context, context));
        screens.back()->LoadText("menu", 0, text.data(), text.size());
        screens.back()->SilentActivate(450);
    }
    float x = 0;
    for (auto _ : state) {
        x = x >= 640.0f ? 0.0f : x + 7.0f;
        InterfaceMouseMove(context, context, x, x * 0.66f);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    screens.clear();
}
BENCHMARK(BM_InterfaceMouseMove)->Arg(10)->Arg(100);

} // namespace
