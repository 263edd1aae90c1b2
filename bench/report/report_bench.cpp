// Laying out and writing a report of many detail rows: the time should grow with the rows, not
// faster (run with --benchmark_filter=Layout to see the fitted complexity).

#include "platform/report/layout.h"
#include "platform/report/output.h"
#include "platform/report/report.h"

#include <benchmark/benchmark.h>

#include <QDate>
#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>

namespace {

using namespace kv::report;

std::unique_ptr<RecordDataSource> makeRows(int rows) {
    auto src = std::make_unique<RecordDataSource>(
        QStringList{QStringLiteral("Group_name"), QStringLiteral("Pib"), QStringLiteral("Birthday"), QStringLiteral("Cnt")});
    for (int i = 0; i < rows; ++i)
        src->appendRow({QStringLiteral("Група %1").arg(i / 50), QStringLiteral("Прізвище%1 Ім'я По батькові").arg(i),
                        QDate(1990, 1, 1).addDays(i % 5000), 1 + i % 3});
    return src;
}

std::unique_ptr<Report> makeReport(const ReportDataSource& src) {
    auto r = std::make_unique<Report>();
    r->setDataSource(&src);
    r->band(BandKind::Title).addLabel(QStringLiteral("П І Д Т В Е Р Д Ж Е Н Н Я"), 0, 0, r->bandWidthMm()).alignment =
        Qt::AlignHCenter;
    Band& cols = r->band(BandKind::ColumnHeader);
    cols.addLabel(QStringLiteral("№ п/п"), 0, 0, 15, 6).frame = Frame::all();
    cols.addLabel(QStringLiteral("Прізвище, ім'я, по батькові"), 15, 0, 100, 6).frame = Frame::all();
    cols.addLabel(QStringLiteral("Дата народж."), 115, 0, 35, 6).frame = Frame::all();
    cols.addLabel(QStringLiteral("Кількість"), 150, 0, 40, 6).frame = Frame::all();
    ReportGroup& g = r->addGroup(QStringLiteral("Group_name"));
    g.header().addField(QStringLiteral("Group_name"), 0, 1, 100);
    g.footer().addSum(QStringLiteral("Cnt"), SumScope::Group, 150, 0, 40).alignment = Qt::AlignRight;
    Band& d = r->band(BandKind::Detail);
    d.height = 5;
    TextItem* cells[] = {&d.addSystem(SystemData::RecordNumber, QString(), 0, 0, 15, 5),
                         &d.addField(QStringLiteral("Pib"), 15, 0, 100, 5),
                         &d.addField(QStringLiteral("Birthday"), 115, 0, 35, 5),
                         &d.addField(QStringLiteral("Cnt"), 150, 0, 40, 5)};
    for (TextItem* c : cells) {
        c->frame = Frame::all();
        c->growWithBand = true;
    }
    r->band(BandKind::Summary).addSum(QStringLiteral("Cnt"), SumScope::Report, 150, 2, 40).alignment = Qt::AlignRight;
    r->band(BandKind::PageFooter).addSystem(SystemData::PageNumber, kPageNumberUk, 150, 2, 40).alignment = Qt::AlignRight;
    return r;
}

void BM_Layout(benchmark::State& state) {
    const auto src = makeRows(int(state.range(0)));
    const auto report = makeReport(*src);
    int pages = 0;
    for (auto _ : state) {
        const LaidOutReport out = layoutReport(*report);
        pages = out.pageCount();
        benchmark::DoNotOptimize(pages);
    }
    state.counters["pages"] = pages;
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_Layout)->Arg(1000)->Arg(2500)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_WritePdf(benchmark::State& state) {
    const auto src = makeRows(int(state.range(0)));
    const auto report = makeReport(*src);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.pdf"));
    int pages = 0;
    for (auto _ : state) pages = writePdf(*report, path);
    state.counters["pages"] = pages;
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_WritePdf)->Arg(1000)->Arg(2500)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
