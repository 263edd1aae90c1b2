#pragma once
// The main of a benchmark program whose code needs a QApplication (widgets, fonts, the
// offscreen platform unless another is asked for). `cleanup` frees the program's world
// before the application goes.

#include <QApplication>
#include <benchmark/benchmark.h>

#include <functional>

namespace kv::bench {

inline int RunQtBenchmarks(int argc, char** argv, const std::function<void()>& cleanup = {}) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (cleanup) cleanup();
    return 0;
}

} // namespace kv::bench
